#include "refdata/table_key.h"

#include <fstream>

#include "base/regular_file.h"
#include "platform/platform.h"

namespace zeb {

std::optional<std::string> ReadTableKeyFile(const std::string& path) {
  if (!IsRegularFile(path)) return std::nullopt;
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return std::nullopt;
  // A key is a few bytes: a file much longer holds none, and is not read on.
  constexpr size_t kMaxKeyFileBytes = 4096;
  std::string key(kMaxKeyFileBytes + 1, '\0');
  in.read(key.data(), static_cast<std::streamsize>(key.size()));
  // istream::read turns a failing read into badbit.
  if (in.bad() || static_cast<size_t>(in.gcount()) > kMaxKeyFileBytes) return std::nullopt;
  key.resize(static_cast<size_t>(in.gcount()));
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
