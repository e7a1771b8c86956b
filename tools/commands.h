// tools/: the zeb program (its table of commands and main) and the commands
// that run the grouping engine in-process: explain, tables with its check,
// and serve (the workbench, which groups through the plug-in and explains
// with the engine). Uses client/, rows/, batch/, compare/ and every room of
// the engine. Used by frames/ (the table check), python/module/ and r/ (the
// explainer) and the tests.
//
// The subcommands of zeb, in the order `zeb --help` shows them, and the
// dispatch of the whole command line. The table in commands.cc lists the
// batch host's commands (client/command.h, batch/group_command.h,
// compare/diff_command.h) and the
// ones here, which run the grouping engine in-process.
// To add a subcommand: define `const Command kFooCommand` in foo_command.cc
// (client/ or batch/ when it reaches the plug-in through zeb_plugin.h only,
// tools/ when it links the engine), declare it in that folder's header of
// commands (client/command.h, batch/group_command.h, or this one), add it to
// the table and the file to that folder's CMakeLists.txt.
#ifndef ZEB_TOOLS_COMMANDS_H_
#define ZEB_TOOLS_COMMANDS_H_

#include <string>
#include <vector>

#include "batch/group_command.h"
#include "client/command.h"
#include "compare/diff_command.h"

namespace zeb {

extern const Command kTablesCommand;
extern const Command kExplainCommand;
extern const Command kServeCommand;

// The table of subcommands, in display order.
const std::vector<const Command*>& Commands();

// nullptr when there is no such command.
const Command* FindCommand(const std::string& name);

// The whole command line: dispatches to a subcommand and returns the exit
// status.
int RunZeb(int argc, char** argv);

}  // namespace zeb

#endif  // ZEB_TOOLS_COMMANDS_H_
