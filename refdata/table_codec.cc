#include "refdata/table_codec.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "base/blowfish.h"
#include "refdata/table_key.h"

namespace zeb {
namespace {

Blowfish ScheduledCipher(std::string_view key) {
  if (key.empty()) throw std::invalid_argument("empty table key");
  Blowfish cipher;
  cipher.KeySchedule(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  return cipher;
}

uint8_t* Bytes(std::string& text) { return reinterpret_cast<uint8_t*>(text.data()); }

bool ReadWholeFile(const std::string& path, std::string* contents, std::string* error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno ? errno : ENOENT);
    return false;
  }
  contents->clear();
  char chunk[4096];
  // istream::read turns a failing read (a directory, say) into badbit.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    contents->append(chunk, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& contents, std::string* error) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno ? errno : EACCES);
    return false;
  }
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  if (!out) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

std::string EncryptTableText(std::string_view plainText, std::string_view key) {
  const Blowfish cipher = ScheduledCipher(key);
  std::string data(plainText);
  data.resize((data.size() + 7) / 8 * 8, '\0');
  cipher.EncryptBlocks(Bytes(data), data.size());
  return data;
}

std::string DecryptTableText(std::string_view cipherText, std::string_view key,
                             bool stripPadding) {
  const Blowfish cipher = ScheduledCipher(key);
  std::string data(cipherText);
  const size_t length = data.size();
  // As the table reader does: a final partial block is zero-filled, and only
  // the bytes that were in the file are kept.
  data.resize((length + 7) / 8 * 8, '\0');
  cipher.DecryptBlocks(Bytes(data), data.size());
  data.resize(length);
  if (stripPadding && length > 0) {
    // Encrypting pads with at most 7 zero bytes, all in the last block.
    const size_t lastBlockStart = (length - 1) / 8 * 8;
    size_t end = length;
    while (end > lastBlockStart && length - end < 7 && data[end - 1] == '\0') --end;
    data.resize(end);
  }
  return data;
}

bool EncryptTableFile(const std::string& inPath, const std::string& outPath,
                      std::string_view key, std::string* error) {
  if (key.empty()) {
    if (error) *error = "empty table key";
    return false;
  }
  std::string plain;
  if (!ReadWholeFile(inPath, &plain, error)) return false;
  return WriteWholeFile(outPath, EncryptTableText(plain, key), error);
}

bool DecryptTableFile(const std::string& inPath, const std::string& outPath,
                      std::string_view key, std::string* error) {
  if (key.empty()) {
    if (error) *error = "empty table key";
    return false;
  }
  std::string cipherText;
  if (!ReadWholeFile(inPath, &cipherText, error)) return false;
  return WriteWholeFile(outPath, DecryptTableText(cipherText, key, /*stripPadding=*/true), error);
}

namespace {

void WriteUsage(std::string_view program, std::ostream& out) {
  out << "usage: " << program << " encrypt [--key-file FILE] IN OUT\n"
      << "       " << program << " decrypt [--key-file FILE] IN OUT\n"
      << "       " << program << " --help\n"
      << "\n"
      << "encrypt enciphers the plain table text IN into OUT (a .csv.enc file);\n"
      << "decrypt deciphers IN into OUT and drops the zero padding of the last\n"
      << "block. The 16-byte key is read from FILE (one trailing line feed\n"
      << "ignored), or else from ZEB_TABLE_KEY, or else from the file that\n"
      << "ZEB_TABLE_KEY_FILE names.\n";
}

int UsageError(std::string_view program, std::ostream& err, const std::string& message) {
  err << program << ": " << message << "\n";
  err << "usage: " << program << " encrypt|decrypt [--key-file FILE] IN OUT (see --help)\n";
  return 2;
}

}  // namespace

int RunTableCommand(std::string_view program, const std::vector<std::string>& args,
                    std::ostream& out, std::ostream& err) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      WriteUsage(program, out);
      return 0;
    }
  }
  if (args.empty()) return UsageError(program, err, "missing command");
  const std::string& command = args[0];
  if (command != "encrypt" && command != "decrypt") {
    return UsageError(program, err, "unknown command '" + command + "'");
  }

  std::optional<std::string> keyFile;
  std::vector<std::string> paths;
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--key-file") {
      if (i + 1 == args.size()) return UsageError(program, err, "--key-file needs a file name");
      keyFile = args[++i];
    } else if (!optionsEnded && arg.rfind("--key-file=", 0) == 0) {
      keyFile = arg.substr(std::string("--key-file=").size());
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return UsageError(program, err, "unknown option '" + arg + "'");
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return UsageError(program, err, "expected IN and OUT");
  if (keyFile && keyFile->empty()) return UsageError(program, err, "--key-file needs a file name");

  // The key itself is never shown, only where it was looked for.
  std::optional<std::string> key;
  if (keyFile) {
    key = ReadTableKeyFile(*keyFile);
    if (!key) {
      err << program << ": cannot read the key file " << *keyFile << "\n";
      return 1;
    }
  } else {
    key = ReadTableKeySetting();
    if (!key) {
      err << program << ": no table key: give --key-file or set ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE\n";
      return 1;
    }
  }
  if (key->size() != kTableKeyLength) {
    err << program << ": the table key must be " << kTableKeyLength << " bytes long, not "
        << key->size() << "\n";
    return 1;
  }

  std::string error;
  const bool done = command == "encrypt" ? EncryptTableFile(paths[0], paths[1], *key, &error)
                                         : DecryptTableFile(paths[0], paths[1], *key, &error);
  if (!done) {
    err << program << ": " << error << "\n";
    return 1;
  }
  if (command == "encrypt") {
    // The padding that fills the last block would be read as part of a last
    // line that has no line feed, so that line's last field would change.
    std::string plain;
    if (ReadWholeFile(paths[0], &plain, nullptr) && !plain.empty() && plain.back() != '\n' &&
        plain.size() % 8 != 0) {
      err << program << ": warning: " << paths[0]
          << " does not end with a line feed; its last line will be read with the padding "
             "appended to its last field (add a line feed at the end)\n";
    }
  }
  return 0;
}

}  // namespace zeb
