/*
 * Runs the command named first on zeb's command line with the arguments that follow it. RunZeb
 * passes the arguments to Dispatch, which answers the help and version forms itself and looks
 * other names up in the command table. The same table supplies the command lines of the overview
 * text, so a command added there is both found and listed. Results travel back as a Status, which
 * RunZeb alone turns into an exit status.
 */
#include "tools/commands.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "client/cli.h"
#include "client/loaded_plugin.h"
#include "client/program_files.h"
#include "client/table_setup.h"
#include "tools/table_check.h"

namespace zeb {

// The order here is the order in which the overview lists the commands. The table is built on the
// first call and lives until the program ends, so the returned reference stays valid.
const std::vector<const Command*>& Commands() {
  static const std::vector<const Command*> table = {
      &kGroupCommand,   &kColumnsCommand, &kSummaryCommand, &kReportCommand, &kDiffCommand,
      &kExplainCommand, &kServeCommand,   &kSchemaCommand,  &kTablesCommand, &kInfoCommand,
  };
  return table;
}

// Needs the exact name, case included, and returns null for an unknown one, which callers must
// check. "help" is not in the table; Dispatch handles it.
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
  // Names are padded to 8 columns to line up with the help line below; a longer name would push
  // its summary to the right.
  for (const Command* command : Commands()) {
    std::printf("  %-8s %s\n", command->name, command->summary);
  }
  std::printf(
      "  help     Shows the help of a command: zeb help COMMAND\n"
      "\n"
      "Every command takes --help; zeb --version shows the versions of zeb, of\n"
      "the plug-in and of the package zeb came in. Exit status: 0 done, 1 the\n"
      "plug-in or the tables could not be loaded (or a table check found\n"
      "problems, or zeb diff found differences), 2 usage error, 3 reading or\n"
      "writing failed part way through, 4 zeb group grouped no episode because\n"
      "of the CSV's columns; zeb group stopped by Ctrl-C or SIGTERM ends as that\n"
      "signal ends a program (130, 143).\n");
}

// zeb's own version, the plug-in's as it reports them, and the package zeb
// came in.
Status PrintVersions() {
  std::printf("zeb %s\n", HostVersion());
  std::unique_ptr<LoadedPlugin> plugin;
  const Status loaded = LoadedPlugin::Load(LoadedPlugin::DefaultPath(), &plugin);
  // A plug-in that does not load is reported on standard output and the package line still
  // follows; the failure shows up only in the returned status.
  if (!loaded.ok()) {
    std::printf("plug-in not loaded: %s\n", loaded.ToString().c_str());
  } else {
    std::printf("plug-in %s %d.%d (GetVersion %d, protocol %s) %s\n", plugin->CS_PluginName(),
                plugin->CS_VersionMjr(), plugin->CS_VersionMnr(), plugin->GetVersion(),
                plugin->CS_ProtocolFormat(), plugin->path().c_str());
  }
  std::printf("package %s\n", PackageDescription().c_str());
  return loaded.ok() ? Status() : Shown(loaded.kind());
}

// The command line after the program's name; *command is set to the
// command that runs, whose messages its error is shown as.
Status Dispatch(std::vector<std::string> args, std::string* command) {
  if (args.empty()) {
    PrintOverview();
    // The same text as for --help, but a missing command counts as a usage error.
    return Shown(StatusKind::kUsage);
  }
  const std::string name = args.front();
  // From here args holds only what follows the name, as run and WantsHelp take it.
  args.erase(args.begin());
  if (name == "--help" || name == "-h") {
    PrintOverview();
    return Status();
  }
  if (name == "--version" || name == "-V") return PrintVersions();
  if (name == "help") {
    if (args.empty()) {
      PrintOverview();
      return Status();
    }
    const Command* found = FindCommand(args.front());
    if (found == nullptr) return Status::Usage("no command named '" + args.front() + "'");
    std::fputs(found->help, stdout);
    return Status();
  }
  const Command* found = FindCommand(name);
  if (found == nullptr) return Status::Usage("no command named '" + name + "'");
  *command = found->name;
  if (WantsHelp(args)) {
    std::fputs(found->help, stdout);
    return Status();
  }
  try {
    return found->run(args);
  } catch (const std::exception& e) {  // memory exhaustion: a message, not an abort
    return Status::Io(e.what());
  }
}

}  // namespace

int RunZeb(int argc, char** argv) {
  // Set before Dispatch, since a command may load the tables as soon as it runs.
  SetTableDiagnosis(DiagnoseTables);
  std::string command;
  // Skips the program's name, so argc must be at least 1.
  const Status status = Dispatch(std::vector<std::string>(argv + 1, argv + argc), &command);
  // The one place an error becomes a message and an exit status.
  return ExitStatusOf(Show(ProgramName(command), status, HelpHint(command)));
}

}  // namespace zeb
