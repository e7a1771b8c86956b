// host/: the batch host: zeb's commands that load the plug-in with dlopen and
// speak to it only through plugin/include/zeb_plugin.h (group, schema, info),
// zeb-tables, and the command-line plumbing every zeb command shares. Uses
// base/ and refdata/ for the table files and the key, never the rest of the
// engine. Used by tools/ (the zeb program), workload/, bench/ and the tests.
//
// A subcommand of zeb, and the host's own: the commands that load the
// plug-in with dlopen and speak to it only through zeb_plugin.h. Each lives
// in its own file and defines one Command; the program's table of commands,
// and the commands that link the grouping engine, are in tools/commands.h.
#ifndef ZEB_CLIENT_COMMAND_H_
#define ZEB_CLIENT_COMMAND_H_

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

extern const Command kSchemaCommand;
extern const Command kInfoCommand;

}  // namespace zeb

#endif  // ZEB_CLIENT_COMMAND_H_
