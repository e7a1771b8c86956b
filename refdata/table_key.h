// The table key setting: ZEB_TABLE_KEY holds the key bytes as they stand;
// otherwise ZEB_TABLE_KEY_FILE names a file holding them (one trailing line
// feed ignored). The key is never logged or shown.
#ifndef ZEB_REFDATA_TABLE_KEY_H_
#define ZEB_REFDATA_TABLE_KEY_H_

#include <cstddef>
#include <optional>
#include <string>

namespace zeb {

inline constexpr size_t kTableKeyLength = 16;

// The configured key bytes, or nothing when neither setting is present or the
// file cannot be read. The length is not checked here.
std::optional<std::string> ReadTableKeySetting();

// The key of a key file, with one trailing line feed removed; nothing when the
// file cannot be read.
std::optional<std::string> ReadTableKeyFile(const std::string& path);

}  // namespace zeb

#endif  // ZEB_REFDATA_TABLE_KEY_H_
