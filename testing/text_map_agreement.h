// TextMap against std::map, for any of its instantiations: the same order,
// the same lookups and the same erasures over random texts. Shared by the
// map's own test in base/ and the records' test of the map with the field
// names as its known keys.
#ifndef ZEB_TESTING_TEXT_MAP_AGREEMENT_H_
#define ZEB_TESTING_TEXT_MAP_AGREEMENT_H_

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace zeb::testing {

// Short texts over a few bytes, so that prefixes, equal words, zero bytes
// and bytes above 0x7F all turn up.
inline std::string RandomKey(std::mt19937& random) {
  static const char kBytes[] = {'\0', 'A', 'a', 'b', '\x7F', '\x80', '\xC3', '\xFF'};
  std::string key(random() % 19, ' ');
  for (char& c : key) c = kBytes[random() % sizeof kBytes];
  return key;
}

template <typename Map>
void ExpectAgreesWithStdMap() {
  std::mt19937 random(2425);
  Map map;
  std::map<std::string, int> expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string key = RandomKey(random);
    map[key] = i;
    expected[key] = i;
    if (i % 7 == 0) {
      const std::string gone = RandomKey(random);
      EXPECT_EQ(map.erase(gone), expected.erase(gone));
    }
  }
  ASSERT_EQ(map.size(), expected.size());
  auto it = map.begin();
  for (const auto& [key, value] : expected) {
    ASSERT_EQ(it->first, key);
    EXPECT_EQ(it->second, value);
    ++it;
  }
  for (int i = 0; i < 3000; ++i) {
    const std::string key = RandomKey(random);
    const auto found = map.find(key);
    ASSERT_EQ(found != map.end(), expected.count(key) == 1) << i;
    if (found != map.end()) {
      EXPECT_EQ(found->second, expected[key]);
    }
  }
}

}  // namespace zeb::testing

#endif  // ZEB_TESTING_TEXT_MAP_AGREEMENT_H_
