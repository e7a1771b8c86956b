#include "refdata/table_key.h"

#include <fstream>

#include "platform/platform.h"

namespace zeb {

std::optional<std::string> ReadTableKeyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string key;
  char chunk[256];
  // istream::read turns a failing read (a directory, say) into badbit.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    key.append(chunk, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  // A key file written by an editor or `echo` ends with a line feed that is
  // not part of the key.
  if (!key.empty() && key.back() == '\n') key.pop_back();
  return key;
}

std::optional<std::string> ReadTableKeySetting() {
  const std::optional<std::string> key = platform::GetSetting("ZEB_TABLE_KEY");
  if (key && !key->empty()) return key;
  const std::optional<std::string> file = platform::GetSetting("ZEB_TABLE_KEY_FILE");
  if (file && !file->empty()) return ReadTableKeyFile(*file);
  return std::nullopt;
}

}  // namespace zeb
