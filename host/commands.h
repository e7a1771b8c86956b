// The subcommands of zeb. Each lives in its own file and defines one Command;
// the table in commands.cc lists them in the order `zeb --help` shows them.
// To add a subcommand: define `const Command kFooCommand` in host/foo_command.cc,
// declare it below, add it to the table and the file to host/CMakeLists.txt.
#ifndef ZEB_HOST_COMMANDS_H_
#define ZEB_HOST_COMMANDS_H_

#include <string>
#include <vector>

namespace zeb {

struct Command {
  const char* name;
  const char* summary;  // one line, for `zeb --help`
  const char* help;     // the full text of `zeb help NAME` and `zeb NAME --help`
  // Runs with the arguments after the command name; returns the exit status.
  int (*run)(const std::vector<std::string>& args);
};

extern const Command kGroupCommand;
extern const Command kSchemaCommand;
extern const Command kTablesCommand;
extern const Command kInfoCommand;
extern const Command kExplainCommand;

// The table of subcommands, in display order.
const std::vector<const Command*>& Commands();

// nullptr when there is no such command.
const Command* FindCommand(const std::string& name);

// The whole command line: dispatches to a subcommand and returns the exit
// status.
int RunZeb(int argc, char** argv);

}  // namespace zeb

#endif  // ZEB_HOST_COMMANDS_H_
