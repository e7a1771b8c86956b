/*
 * Enciphers plain table files and deciphers them back, one file at a time or a directory's tables
 * together. A command line is first checked for a help request, then parsed into options; next the
 * key is obtained and its length checked, and only then does the kind of IN choose between the
 * single-file and the directory path. Both paths end in the same per-file conversion, which writes
 * its messages to err and hands back just success or failure. Errors met before any conversion
 * travel back as a Status for the caller to show.
 */
#include "client/table_tool.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>

#include "client/cli.h"
#include "client/command_line.h"
#include "platform/platform.h"
#include "refdata/reference_data.h"
#include "refdata/table_codec.h"
#include "refdata/table_key.h"

namespace zeb {
namespace {

void WriteUsage(std::string_view program, std::ostream& out) {
  out << "usage: " << program << " encrypt [--key-file FILE] IN OUT\n"
      << "       " << program << " decrypt [--key-file FILE] IN OUT\n"
      << "       " << program << " --help\n"
      << "\n"
      << "encrypt enciphers the plain table text IN into OUT (a .csv.enc file);\n"
      << "decrypt deciphers IN into OUT and drops the zero padding of the last\n"
      << "block (a file that does not decipher to text, another key's, is not\n"
      << "written). When IN is a directory, OUT is one too (created when missing):\n"
      << "encrypt turns each of the six <name>.csv of IN into OUT/<name>.csv.enc,\n"
      << "decrypt each <name>.csv.enc into OUT/<name>.csv. The 16-byte key is\n"
      << "read from FILE (one trailing line feed ignored), or else from\n"
      << "ZEB_TABLE_KEY, or else from the file that ZEB_TABLE_KEY_FILE names.\n";
}

// A path that Stat cannot examine counts as no directory, so a missing IN is left to ConvertFile,
// and a missing OUT makes ConvertDirectory create it.
bool IsDirectory(const std::string& path) {
  platform::FileStatus info;
  return platform::Stat(path, &info) && info.kind == platform::FileKind::kDirectory;
}

// One file either way; on encrypting, a warning when the padding would join
// the last line.
bool ConvertFile(std::string_view program, bool encrypt, const std::string& in,
                 const std::string& out, const std::string& key, std::ostream& err) {
  // What another key deciphers is noise: written out, it would pass for
  // the table.
  if (!encrypt && !StartsAsTableText(in, key)) {
    err << program << ": " << in
        << " does not decipher to text: is it enciphered with another key? (" << out
        << " not written)\n";
    return false;
  }
  const Status done = encrypt ? EncryptTableFile(in, out, key) : DecryptTableFile(in, out, key);
  if (!done.ok()) {
    err << program << ": " << done.message() << "\n";
    return false;
  }
  if (encrypt) {
    // The padding that fills the last block would be read as part of a last
    // line that has no line feed, so that line's last field would change.
    std::ifstream file(platform::NativePath(in), std::ios::binary | std::ios::ate);
    // The file is opened at its end, so the position is its size; a file that cannot be reopened
    // counts as empty and brings no warning.
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
    // Starts as a line feed so that a failed read leaves no reason to warn.
    char last = '\n';
    if (size > 0) {
      file.seekg(size - 1);
      file.get(last);
    }
    // A text of 45 bytes without a final line feed has 45 % 8 = 5 and is warned about; one of 48
    // bytes fills its last block, gets no padding and passes silently.
    if (size > 0 && last != '\n' && size % 8 != 0) {
      err << program << ": warning: " << in
          << " does not end with a line feed; its last line will be read with the padding "
             "appended to its last field (add a line feed at the end)\n";
    }
  }
  // The warning does not change the result: the enciphered file is written and the run still
  // succeeds.
  return true;
}

// The six tables of a directory; every file is tried, and the run fails
// when any could not be done.
bool ConvertDirectory(std::string_view program, bool encrypt, std::string in, std::string out,
                      const std::string& key, std::ostream& err) {
  // With the slash in place names can simply be appended: "enc" and "enc/" both lead to
  // "enc/Lists.csv.enc".
  if (in.back() != '/') in += '/';
  if (out.empty() || out.back() != '/') out += '/';
  if (!IsDirectory(out) && !platform::MakeDirectory(out)) {
    err << program << ": cannot create the directory " << out << ": " << std::strerror(errno)
        << "\n";
    return false;
  }
  bool ok = true;
  for (const char* enciphered : kTableFiles) {
    const std::string plain(enciphered, std::strlen(enciphered) - 4);  // without ".enc"
    // One list serves both directions: for Lists.csv.enc, encrypting reads Lists.csv and writes
    // Lists.csv.enc, and decrypting swaps the two.
    const std::string from = in + (encrypt ? plain : enciphered);
    const std::string to = out + (encrypt ? enciphered : plain);
    // ConvertFile stands left of && so that it runs even after a failure; the other way round, the
    // first failure would skip the remaining tables.
    ok = ConvertFile(program, encrypt, from, to, key, err) && ok;
  }
  return ok;
}

// The command line after --help is looked for.
struct TableToolOptions {
  bool encrypt = false;
  std::string in;
  std::string out;
  std::optional<std::string> keyFile;
};

Status ParseTableToolOptions(const std::vector<std::string>& args, TableToolOptions* options) {
  if (args.empty()) return Status::Usage("missing command");
  // The command has to come first: "--key-file k encrypt a b" is refused as the unknown command
  // '--key-file'.
  const std::string& command = args[0];
  if (command != "encrypt" && command != "decrypt")
    return Status::Usage("unknown command '" + command + "'");
  ParsedArgs parsed;
  if (Status read = ParseArgs(std::vector<std::string>(args.begin() + 1, args.end()),
                              {{"key-file", 0, true}}, &parsed);
      !read.ok()) {
    return read;
  }
  const std::vector<std::string>& paths = parsed.positionals();
  if (paths.size() != 2) return Status::Usage("expected IN and OUT");
  // The options are filled only after the last check, so a refused command line leaves them as
  // they were.
  options->encrypt = command == "encrypt";
  options->in = paths[0];
  options->out = paths[1];
  options->keyFile = parsed.Value("key-file");
  return Status();
}

// The key itself is never shown, only where it was looked for.
Status ReadKey(const std::optional<std::string>& keyFile, std::string* key) {
  std::optional<std::string> read;
  // A key file named on the command line decides alone: when it cannot be read, the run fails and
  // does not fall back on the settings.
  if (keyFile) {
    read = ReadTableKeyFile(*keyFile);
    if (!read) return Status::Error("cannot read the key file " + *keyFile);
  } else {
    read = ReadTableKeySetting();
    if (!read)
      return Status::Error(
          "no table key: give --key-file or set ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE");
  }
  if (read->size() != kTableKeyLength) {
    return Status::Error("the table key must be " + std::to_string(kTableKeyLength) +
                         " bytes long, not " + std::to_string(read->size()));
  }
  *key = std::move(*read);
  return Status();
}

Status ConvertTables(std::string_view program, const TableToolOptions& options, std::ostream& err) {
  std::string key;
  // The key comes before any table is opened or directory created, so a missing or short key
  // leaves nothing behind.
  if (Status read = ReadKey(options.keyFile, &key); !read.ok()) return read;
  const bool done =
      IsDirectory(options.in)
          ? ConvertDirectory(program, options.encrypt, options.in, options.out, key, err)
          : ConvertFile(program, options.encrypt, options.in, options.out, key, err);
  // ConvertFile and ConvertDirectory have already written what went wrong to err, so the status
  // carries only the kind of failure and no message.
  return done ? Status() : Shown(StatusKind::kTables);
}

}  // namespace

// Starts with a line feed because it is appended to the message of a usage error.
std::string TableToolUsageHint(std::string_view program) {
  return "\nusage: " + std::string(program) +
         " encrypt|decrypt [--key-file FILE] IN OUT (see --help)";
}

Status RunTableCommand(std::string_view program, const std::vector<std::string>& args,
                       std::ostream& out, std::ostream& err) {
  // Looked for before parsing, which would refuse "--help" as an unknown command; help also needs
  // no key.
  if (WantsHelp(args)) {
    WriteUsage(program, out);
    return Status();
  }
  TableToolOptions options;
  if (Status parsed = ParseTableToolOptions(args, &options); !parsed.ok()) return parsed;
  return ConvertTables(program, options, err);
}

}  // namespace zeb
