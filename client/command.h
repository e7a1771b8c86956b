// client/: the plug-in client and the plumbing every command-line program
// shares: the loader (by path through platform/, then plugin/include/zeb_plugin.h
// only), the choice of tables and key, the schema read from the plug-in, the
// option parser, exit statuses and messages, stop signals; and the commands
// that need no more: schema, info and the table tool (zeb-tables). Uses
// base/ and refdata/ for the table files and the key, never the rest of the
// engine. Used by rows/, batch/, tools/ (the zeb program), frames/,
// python/module/, workload/, testing/, bench/ and the tests.
//
// A subcommand of zeb, and the batch host's own: the commands that load the
// plug-in with dlopen and speak to it only through zeb_plugin.h (here and
// in batch/). Each lives in its own file and defines one Command; the
// program's table of commands, and the commands that link the grouping
// engine, are in tools/commands.h.
#ifndef ZEB_CLIENT_COMMAND_H_
#define ZEB_CLIENT_COMMAND_H_

#include <string>
#include <vector>

#include "base/status.h"

namespace zeb {

struct Command {
  const char* name;
  const char* summary;  // one line, for `zeb --help`
  const char* help;     // the full text of `zeb help NAME` and `zeb NAME --help`
  // Runs with the arguments after the command name; returns ok or the
  // error it ends with, which the dispatch shows and maps to the exit
  // status (client/cli.h).
  Status (*run)(const std::vector<std::string>& args);
};

// A command's run in its usual shape: the arguments read into Options by
// Parse (a usage error for words that cannot be taken), then Run with them.
template <typename Options, Status (*Parse)(const std::vector<std::string>&, Options*),
          Status (*Run)(const Options&)>
Status ParseThenRun(const std::vector<std::string>& args) {
  Options options;
  if (Status parsed = Parse(args, &options); !parsed.ok()) return parsed;
  return Run(options);
}

extern const Command kSchemaCommand;
extern const Command kInfoCommand;

}  // namespace zeb

#endif  // ZEB_CLIENT_COMMAND_H_
