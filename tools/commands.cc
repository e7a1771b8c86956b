#include "tools/commands.h"

#include <cstdio>

#include "host/cli.h"
#include "host/table_setup.h"
#include "tools/table_check.h"

namespace zeb {

const std::vector<const Command*>& Commands() {
  static const std::vector<const Command*> table = {
      &kGroupCommand,
      &kExplainCommand,
      &kServeCommand,
      &kSchemaCommand,
      &kTablesCommand,
      &kInfoCommand,
  };
  return table;
}

const Command* FindCommand(const std::string& name) {
  for (const Command* command : Commands()) {
    if (name == command->name) return command;
  }
  return nullptr;
}

namespace {

void PrintOverview() {
  std::printf(
      "Usage: zeb COMMAND [OPTIONS] [ARGUMENTS]\n"
      "\n"
      "Groups hospital activity records with the ZEB_2425 plug-in, and looks after\n"
      "its reference tables.\n"
      "\n"
      "Commands:\n");
  for (const Command* command : Commands()) {
    std::printf("  %-8s %s\n", command->name, command->summary);
  }
  std::printf(
      "  help     Shows the help of a command: zeb help COMMAND\n"
      "\n"
      "Every command takes --help. Exit status: 0 done, 1 the plug-in or the\n"
      "tables could not be loaded (or a table check found problems), 2 usage\n"
      "error, 3 reading or writing failed part way through.\n");
}

}  // namespace

int RunZeb(int argc, char** argv) {
  SetTableDiagnosis(DiagnoseTables);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintOverview();
    return kExitUsage;
  }
  const std::string name = args.front();
  args.erase(args.begin());
  if (name == "--help" || name == "-h") {
    PrintOverview();
    return kExitOk;
  }
  if (name == "help") {
    if (args.empty()) {
      PrintOverview();
      return kExitOk;
    }
    const Command* command = FindCommand(args.front());
    if (command == nullptr) return UsageError("", "no command named '" + args.front() + "'");
    std::fputs(command->help, stdout);
    return kExitOk;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return UsageError("", "no command named '" + name + "'");
  if (WantsHelp(args)) {
    std::fputs(command->help, stdout);
    return kExitOk;
  }
  return command->run(args);
}

}  // namespace zeb
