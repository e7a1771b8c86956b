// zeb info: what the plug-in says about itself, and whether the tables load.
#include <cstdio>

#include "client/cli.h"
#include "client/command.h"
#include "client/schema_info.h"
#include "client/table_setup.h"

namespace zeb {
namespace {

constexpr const char kName[] = "info";

// ZEB_TABLE_OPTIONS_HELP is joined to its neighbours by literal concatenation, so it has to expand
// to a string literal.
const char kHelp[] =
    "Usage: zeb info [OPTIONS]\n"
    "\n"
    "Loads the plug-in and shows its identity (name, description, versions,\n"
    "protocol, file), then the tables it would group with and whether they\n"
    "load, with the modes they prepare.\n"
    "\n"
    "Options:\n" ZEB_TABLE_OPTIONS_HELP
    "\n"
    "Exit status: 0 the plug-in and the tables loaded, 1 the plug-in or the\n"
    "tables could not be loaded (what could be shown is shown), 2 usage error.\n";

// Writes *options only after both checks have passed, so a refused command line leaves it at its
// defaults.
Status ParseInfoOptions(const std::vector<std::string>& args, TableOptions* options) {
  ParsedArgs parsed;
  if (Status read = ParseArgs(args, TableOptionSpecs(), &parsed); !read.ok()) return read;
  if (!parsed.positionals().empty()) return Status::Usage("takes no arguments");
  *options = TableOptions::From(parsed);
  return Status();
}

// Works in stages and prints each as it succeeds, so the identity is already out when the tables
// fail. A plug-in that cannot be loaded is returned with its message, for the dispatch to show;
// later failures are printed here and returned through Shown, which keeps the kind for the exit
// status but drops the text, so it does not appear twice.
Status ShowInfo(const TableOptions& options) {
  std::unique_ptr<LoadedPlugin> plugin;
  if (Status loaded = LoadPluginOnly(options, &plugin); !loaded.ok()) return loaded;

  PluginInfo info{};
  plugin->Info(&info);
  std::printf("plug-in      %s (%s)\n", plugin->CS_PluginName(), plugin->CS_Description());
  // info{} starts pluginKind as null, and %s must not be given a null pointer, so a kind left
  // unset prints as nothing.
  std::printf("kind         %s, protocol %s, info version %lld\n",
              info.pluginKind ? info.pluginKind : "", plugin->CS_ProtocolFormat(),
              static_cast<long long>(info.version));
  std::printf("version      %d.%d (GetVersion %d)\n", plugin->CS_VersionMjr(),
              plugin->CS_VersionMnr(), plugin->GetVersion());
  std::printf("file         %s\n", plugin->path().c_str());

  // What fails from here on is shown on standard output, in its place.
  TableChoice tables;
  if (const Status chosen = ChooseTables(options, &tables); !chosen.ok()) {
    std::printf("tables       not loaded: %s\n", chosen.ToString().c_str());
    return Shown(chosen.kind());
  }
  std::printf("tables       %s%s, key from %s\n", tables.directory.c_str(),
              tables.bundled ? " (the bundled sample tables)" : "", tables.keySource.c_str());
  if (const Status prepared = PrepareTables(*plugin, tables); !prepared.ok()) {
    std::printf("             not loaded: %s\n", prepared.ToString().c_str());
    return Shown(prepared.kind());
  }
  // The tables have loaded by now, so the command ends ok whatever the schema holds; Schema
  // returns an empty text when the plug-in gives none.
  SchemaInfo schema;
  // A schema that cannot be read lists no mode.
  static_cast<void>(ParseSchema(plugin->Schema(), &schema));
  std::printf("             loaded; modes %s\n", schema.ModeNames().c_str());
  return Status();
}

}  // namespace

// The extern declaration in client/command.h gives this const external linkage; without it the
// name would be local to this file and the program's table of commands could not link to it.
const Command kInfoCommand = {kName, "Shows the plug-in's identity and whether the tables load",
                              kHelp, ParseThenRun<TableOptions, ParseInfoOptions, ShowInfo>};

}  // namespace zeb
