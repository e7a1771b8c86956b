// Choosing the reference tables and their key for a run, loading the plug-in
// and preparing it, shared by the commands that group or describe. Runs on
// the main thread before any grouping starts: it sets environment variables.
#ifndef ZEB_CLIENT_TABLE_SETUP_H_
#define ZEB_CLIENT_TABLE_SETUP_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "client/command_line.h"
#include "client/loaded_plugin.h"

namespace zeb {

// --tables DIR, --key-file FILE, --plugin PATH.
const std::vector<OptionSpec>& TableOptionSpecs();

// Those options as given; each is empty when not given.
struct TableOptions {
  std::optional<std::string> tables;
  std::optional<std::string> keyFile;
  std::optional<std::string> plugin;

  static TableOptions From(const ParsedArgs& args);
};

// The help text lines for those options, as a literal to splice into a
// command's help.
#define ZEB_TABLE_OPTIONS_HELP                                                      \
  "  --tables DIR       the directory of the six enciphered tables (*.csv.enc);\n"  \
  "                     default: the bundled sample tables that come with zeb\n"    \
  "  --key-file FILE    the file holding the 16-byte table key (sets\n"             \
  "                     ZEB_TABLE_KEY_FILE); default: the key setting\n"            \
  "                     ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE, and for the bundled\n" \
  "                     tables without a key setting, their sample key\n"           \
  "  --plugin PATH      the plug-in to load; default: the\n"                        \
  "                     ProcessorZEB_2425_x64.so that comes with zeb\n"
extern const char kTableOptionsHelp[];

struct TableChoice {
  std::string directory;  // ends with '/'
  bool bundled = false;   // the sample tables that come with the executable (however given)
  std::string keySource;  // where the key comes from, for messages; never the key
  std::string keyOption;  // " --key-file FILE" when the key came from one, for hints
  // The command that lists every problem of these tables with this key.
  std::string CheckCommand() const { return "zeb tables check " + directory + keyOption; }
};

// The directory of the bundled sample tables that come with the running
// executable: beside it, or in its prefix's share/zeb/ (client/program_files.h).
std::string BundledTablesDir();

// Picks the directory (--tables, or the bundled sample tables) and makes the
// key setting visible to the plug-in: --key-file sets ZEB_TABLE_KEY_FILE (and
// clears ZEB_TABLE_KEY); a key setting already in the environment is kept;
// with neither, the bundled tables (also when --tables names them) get their
// sample key file. An error when the directory or no key can be found.
Status ChooseTables(const TableOptions& options, TableChoice* choice);

// Why tables that the plug-in could not prepare fail (the file, line and
// message preparing fails with; checkCommand is the command that lists
// every problem), or ok when it cannot tell. The host reaches the plug-in
// only through zeb_plugin.h, so it cannot look into the tables itself: the
// zeb program installs the table check (tools/table_check.h) before any
// command runs.
using TableDiagnosis = Status (*)(const std::string& directory, std::string_view key,
                                  const std::string& checkCommand);
void SetTableDiagnosis(TableDiagnosis diagnosis);

// A directory that holds plain tables (Lists.csv) where the enciphered
// ones (Lists.csv.enc) are missing gets a hint to encipher them; empty
// otherwise.
std::string PlainTablesHint(const std::string& directory, const std::string& keyOption);

// The same choice for a host without a command line: tables (--tables) and
// keyFile (--key-file) when given, and bundledDir for the bundled sample
// tables (the Python package carries its own copy).
Status ChooseTables(const std::optional<std::string>& tables,
                    const std::optional<std::string>& keyFile, const std::string& bundledDir,
                    TableChoice* choice);

// A fingerprint of the six enciphered table files in directory (their
// names and bytes, never the key): "fnv1a64:" and 16 hex digits, the same
// for the same files. Tells two runs' tables apart; not a security check.
// Empty when a file cannot be read.
std::string TablesFingerprint(const std::string& directory);

// Prepares the plug-in with the chosen tables; the error is the cause, as
// precisely as the installed diagnosis can tell.
Status PrepareTables(const LoadedPlugin& plugin, const TableChoice& choice);

// Chooses the tables, loads the plug-in (--plugin or the default path) and
// prepares it; the error is one line naming the cause.
Status LoadAndPrepare(const TableOptions& options, std::unique_ptr<LoadedPlugin>* plugin,
                      TableChoice* choice);

// Loads the plug-in only (for commands that need no tables).
Status LoadPluginOnly(const TableOptions& options, std::unique_ptr<LoadedPlugin>* plugin);

}  // namespace zeb

#endif  // ZEB_CLIENT_TABLE_SETUP_H_
