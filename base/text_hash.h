// Hash containers keyed by exact byte texts, searchable by std::string_view
// without building a std::string.
#ifndef ZEB_BASE_TEXT_HASH_H_
#define ZEB_BASE_TEXT_HASH_H_

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/short_text.h"

namespace zeb {

// Eight bytes at a time: the keys are codes and names of a few bytes, looked
// up for every episode, where a byte-at-a-time hash costs more than the rest
// of the lookup. Nothing depends on the order these containers iterate in.
struct TextHash {
  size_t operator()(std::string_view text) const {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t h = (n + 1) * 0x9E3779B97F4A7C15ull;
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    h = (h ^ LoadFirstBytes(std::string_view(p, n))) * 0x94D049BB133111EBull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

struct TextEqual {
  bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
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

#endif  // ZEB_BASE_TEXT_HASH_H_
