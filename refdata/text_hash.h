// Hash containers keyed by exact byte texts, searchable by std::string_view
// without building a std::string.
#ifndef ZEB_REFDATA_TEXT_HASH_H_
#define ZEB_REFDATA_TEXT_HASH_H_

#include <boost/functional/hash.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <string>
#include <string_view>

namespace zeb {

// The same value as boost::hash<std::string> for the same bytes.
struct TextHash {
  size_t operator()(std::string_view text) const {
    return boost::hash_range(text.begin(), text.end());
  }
};

struct TextEqual {
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

template <typename Value>
using TextHashMap = boost::unordered_map<std::string, Value, TextHash, TextEqual>;
using TextHashSet = boost::unordered_set<std::string, TextHash, TextEqual>;

// Lookup by view; returns nullptr when absent.
template <typename Value>
const Value* FindText(const TextHashMap<Value>& map, std::string_view key) {
  auto it = map.find(key, TextHash(), TextEqual());
  return it == map.end() ? nullptr : &it->second;
}

template <typename Value>
Value* FindText(TextHashMap<Value>& map, std::string_view key) {
  auto it = map.find(key, TextHash(), TextEqual());
  return it == map.end() ? nullptr : &it->second;
}

inline bool ContainsText(const TextHashSet& set, std::string_view key) {
  return set.find(key, TextHash(), TextEqual()) != set.end();
}

}  // namespace zeb

#endif  // ZEB_REFDATA_TEXT_HASH_H_
