/*
 * Settles which tables and key a run uses, hands both to the plug-in and explains a failure.
 * ChooseTables fills a TableChoice and passes the key on through the settings, so it has to run
 * before PrepareTables. LoadAndPrepare does this in order: choose, load, prepare. When preparing
 * fails, PrepareTables looks for the cause with the installed diagnosis and PlainTablesHint.
 */
#include "client/table_setup.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "base/regular_file.h"
#include "client/program_files.h"
#include "platform/platform.h"
#include "refdata/reference_data.h"
#include "refdata/table_key.h"
#include "refdata/table_layout.h"

namespace zeb {
namespace {

// Set by SetTableDiagnosis and read by PrepareTables without a lock. While it is null, a failure
// with a readable key gets the general message.
TableDiagnosis gTableDiagnosis = nullptr;

// Why a path is no directory to read tables from, as the end of a sentence.
std::string WhyNoDirectory(const std::string& path) {
  const platform::FileKind kind = platform::KindOf(path);
  if (kind == platform::FileKind::kMissing) return platform::WhyNotThere(path);
  if (kind == platform::FileKind::kRegular) return "is a file, not a directory";
  return "is " + NonRegularKind(path) + ", not a directory";
}

// A setting that exists but is empty counts as not given, so the bundled tables still fall back to
// their sample key.
bool KeySettingPresent() {
  for (const char* name : {"ZEB_TABLE_KEY", "ZEB_TABLE_KEY_FILE"}) {
    const std::optional<std::string> value = platform::GetSetting(name);
    if (value && !value->empty()) return true;
  }
  return false;
}

}  // namespace

const std::vector<OptionSpec>& TableOptionSpecs() {
  static const std::vector<OptionSpec> forms = {
      {"tables", 0, true}, {"key-file", 0, true}, {"plugin", 0, true}};
  return forms;
}

const char kTableOptionsHelp[] = ZEB_TABLE_OPTIONS_HELP;

std::string BundledTablesDir() { return RunningProgramFiles().sampleTables; }

TableOptions TableOptions::From(const ParsedArgs& args) {
  return TableOptions{args.Value("tables"), args.Value("key-file"), args.Value("plugin")};
}

Status ChooseTables(const TableOptions& options, TableChoice* choice) {
  return ChooseTables(options.tables, options.keyFile, BundledTablesDir(), choice);
}

// The key is taken from the first source that applies: the key file, a setting already present,
// then the sample key, which is for the bundled tables only. An error may leave *choice partly
// filled, so use it only after an ok status.
Status ChooseTables(const std::optional<std::string>& tables,
                    const std::optional<std::string>& keyFile, const std::string& bundledDir,
                    TableChoice* choice) {
  if (tables) {
    // Caught here because the separator added below would turn an empty text into the root
    // directory, and back() needs at least one character.
    if (tables->empty()) {
      return Status::Error("--tables needs a directory");
    }
    if (!platform::IsDirectory(*tables)) {
      return Status::Error("the tables directory " + *tables + " " + WhyNoDirectory(*tables));
    }
    choice->directory = *tables;
    // The bundled sample tables keep their sample key however they are named.
    const std::optional<std::string> given = platform::RealPath(*tables);
    // Comparing resolved paths lets a relative path or a symbolic link to the bundled directory
    // count as bundled. The test of given comes first so that a path that could not be resolved is
    // not taken for a match.
    choice->bundled = given && given == platform::RealPath(bundledDir);
  } else {
    choice->directory = bundledDir;
    choice->bundled = true;
  }
  // The plug-in puts each file name directly after the directory text.
  if (!platform::IsPathSeparator(choice->directory.back()))
    choice->directory += platform::kPathSeparator;

  if (keyFile) {
    if (!platform::Accessible(*keyFile, platform::Access::kRead)) {
      return Status::Error("cannot read the key file " + *keyFile);
    }
    // A directory can pass the read test above, so the kind is checked as well; an empty kind
    // means a regular file.
    if (const std::string kind = NonRegularKind(*keyFile); !kind.empty()) {
      return Status::Error("the key file " + *keyFile + " is " + kind + ", not a file");
    }
    platform::SetSetting("ZEB_TABLE_KEY_FILE", *keyFile);
    // Cleared so that a key already in the environment cannot compete with the file just given.
    platform::ClearSetting("ZEB_TABLE_KEY");
    choice->keySource = "the key file " + *keyFile;
    choice->keyOption = " --key-file " + *keyFile;
  } else if (KeySettingPresent()) {
    const std::optional<std::string> key = platform::GetSetting("ZEB_TABLE_KEY");
    // When both settings are filled, the message names ZEB_TABLE_KEY.
    choice->keySource = key && !key->empty() ? "ZEB_TABLE_KEY" : "ZEB_TABLE_KEY_FILE";
  } else if (choice->bundled) {
    // Relies on the separator added to the directory above.
    const std::string sampleKey = choice->directory + "sample.key";
    if (!platform::Accessible(sampleKey, platform::Access::kRead)) {
      return Status::Error("the bundled sample tables are missing (" + choice->directory +
                           "): build the target sample_tables, or give --tables DIR");
    }
    platform::SetSetting("ZEB_TABLE_KEY_FILE", sampleKey);
    choice->keySource = "the sample key";
  } else {
    std::string message =
        "no table key: set ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE, or give --key-file FILE";
    // Plain tables need a key too, to be enciphered with: say so at once.
    if (const std::string hint = PlainTablesHint(choice->directory, ""); !hint.empty())
      message += "; " + hint;
    return Status::Error(message);
  }
  return Status();
}

Status LoadPluginOnly(const TableOptions& options, std::unique_ptr<LoadedPlugin>* plugin) {
  return LoadedPlugin::Load(options.plugin.value_or(LoadedPlugin::DefaultPath()), plugin);
}

// The tables come first, so a wrong directory or a missing key is reported before any library is
// loaded. When preparing fails, *plugin already holds the loaded plug-in.
Status LoadAndPrepare(const TableOptions& options, std::unique_ptr<LoadedPlugin>* plugin,
                      TableChoice* choice) {
  if (Status chosen = ChooseTables(options, choice); !chosen.ok()) return chosen;
  if (Status loaded = LoadPluginOnly(options, plugin); !loaded.ok()) return loaded;
  const Status prepared = PrepareTables(**plugin, *choice);
  if (prepared.ok()) return prepared;
  return Status::Error("cannot load the tables in " + choice->directory + ": " +
                       prepared.ToString());
}

void SetTableDiagnosis(TableDiagnosis diagnosis) { gTableDiagnosis = diagnosis; }

std::string PlainTablesHint(const std::string& directory, const std::string& keyOption) {
  std::string plain;
  for (const char* file : kTableFiles) {
    const std::string enciphered = directory + file;
    // Cuts the four characters of ".enc": "Lists.csv.enc" has 13, which leaves the 9 of
    // "Lists.csv".
    const std::string name(file, std::strlen(file) - 4);  // without ".enc"
    // Both conditions are needed: a plain table lying beside its enciphered form is no problem and
    // gets no hint.
    if (!platform::Accessible(enciphered, platform::Access::kExists) &&
        platform::Accessible(directory + name, platform::Access::kExists)) {
      plain += (plain.empty() ? "" : ", ") + name;
    }
  }
  if (plain.empty()) return "";
  return directory + " holds plain tables (" + plain +
         ") where the plug-in reads enciphered ones (" +
         "*.csv.enc): encipher them with 'zeb tables encrypt" +
         (keyOption.empty() ? " --key-file FILE" : keyOption) + " " + directory + " " + directory +
         "'";
}

// Prepare gives only true or false, so the cause is worked out afterwards: an unreadable key
// first, else what the diagnosis finds, else the general message. The hint about plain tables is
// added to whichever was chosen.
Status PrepareTables(const LoadedPlugin& plugin, const TableChoice& choice) {
  if (plugin.Prepare(choice.directory)) return Status();
  Status cause = Status::Error("the plug-in could not prepare them");
  if (std::optional<std::string> key = ReadTableKeySetting()) {
    if (gTableDiagnosis != nullptr) {
      Status diagnosed = gTableDiagnosis(choice.directory, *key, choice.CheckCommand());
      // An ok status here means that the diagnosis found nothing, not that preparing worked, so
      // the general cause stays.
      if (!diagnosed.ok()) cause = std::move(diagnosed);
    }
  } else {
    cause = Status::Error(
        "cannot read the table key from " + choice.keySource +
        " (give it with --key-file FILE, or set ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE)");
  }
  if (const std::string hint = PlainTablesHint(choice.directory, choice.keyOption); !hint.empty()) {
    // Built anew from its parts so that the file and line of the cause survive the longer message.
    cause = Status::Error(cause.file(), cause.line(), cause.message() + "; " + hint);
  }
  return cause;
}

// Hashes name and content of each table with 64-bit FNV-1a, in the order of kTableLayouts; another
// order would give another fingerprint for the same files.
std::string TablesFingerprint(const std::string& directory) {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which
      // would change the hash between platforms. The multiplication wraps modulo 2^64, as the
      // algorithm expects.
      hash ^= static_cast<unsigned char>(bytes[i]);
      hash *= 1099511628211ull;
    }
  };
  for (const TableLayout& layout : kTableLayouts) {
    // Checked before opening, since opening something like a named pipe could block.
    if (!IsRegularFile(directory + layout.fileName)) return std::string();
    std::FILE* file = platform::OpenFile(directory + layout.fileName, "rb");
    if (file == nullptr) return std::string();
    // The + 1 takes in the terminating zero, which marks where the name ends and the content
    // begins.
    mix(layout.fileName, std::strlen(layout.fileName) + 1);
    char chunk[1 << 16];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) mix(chunk, n);
    // fread gives 0 at the end and on an error alike, so ferror decides, and it must be asked
    // before fclose ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::string();
  }
  char text[32];
  // Padding with zeros keeps the length fixed: 8 characters of prefix, 16 digits and the final
  // zero make 25, within the 32 of text.
  std::snprintf(text, sizeof text, "fnv1a64:%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace zeb
