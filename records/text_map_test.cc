// TextMap against std::map: the same order, the same lookups, and entries
// that stay where they are while the map grows or moves.
#include "base/text_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "records/field_names.h"

namespace zeb {
namespace {

// Short texts over a few bytes, so that prefixes, equal words, zero bytes
// and bytes above 0x7F all turn up.
std::string RandomKey(std::mt19937& random) {
  static const char kBytes[] = {'\0', 'A', 'a', 'b', '\x7F', '\x80', '\xC3', '\xFF'};
  std::string key(random() % 19, ' ');
  for (char& c : key) c = kBytes[random() % sizeof kBytes];
  return key;
}

// Every first block size the records use, and one that is not a power of two.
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

TEST(TextMap, AgreesWithStdMapOnOrderLookupAndErase) {
  ExpectAgreesWithStdMap<TextMap<int>>();
  ExpectAgreesWithStdMap<TextMap<int, 8>>();
  ExpectAgreesWithStdMap<TextMap<int, 24, FieldNames>>();
}

TEST(TextMap, EntriesStayPutWhileTheMapGrowsAndMoves) {
  TextMap<std::string> map;
  std::string& first = map["m"];
  first = "kept";
  for (int i = 0; i < 200; ++i) map[std::to_string(i)] = "x";
  EXPECT_EQ(&map.find("m")->second, &first);

  TextMap<std::string> moved(std::move(map));
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(&moved.find("m")->second, &first);
  EXPECT_EQ(first, "kept");

  TextMap<std::string> copy = moved;
  EXPECT_EQ(copy, moved);
  copy["m"] = "changed";
  EXPECT_EQ(first, "kept");
  EXPECT_NE(copy, moved);
}

// Keys are views: of the known texts for numbered names, otherwise of the
// map's own copies, in its arena or on the heap; the caller's text may go.
TEST(TextMap, KeysOutliveTheTextsTheyCameFrom) {
  alignas(std::max_align_t) char buffer[512];
  Arena arena(buffer, sizeof buffer);  // small: later keys go to the arena's heap chunks
  TextMap<int, 4, FieldNames> inArena(&arena);
  TextMap<int, 4, FieldNames> onHeap;
  std::map<std::string, int> expected;
  auto keyOf = [](int i) {
    return i % 10 == 0 ? std::string(kFieldNameTexts[i / 10]) : "field " + std::to_string(i);
  };
  for (int i = 0; i < 200; ++i) {
    std::string key = keyOf(i);
    inArena[key] = i;
    onHeap.Assign(key, i);
    expected[key] = i;
    key.assign(key.size(), '#');  // the text a key came from changes, then goes
  }
  for (const auto* map : {&inArena, &onHeap}) {
    ASSERT_EQ(map->size(), expected.size());
    auto it = map->begin();
    for (const auto& [key, value] : expected) {
      ASSERT_EQ(it->first, key);
      EXPECT_EQ(it->second, value);
      ++it;
    }
    for (size_t n = 0; n < kFieldNameCount && n < 20; ++n) {
      ASSERT_NE(map->FindKnown(n), nullptr) << n;
      EXPECT_EQ(map->FindKnown(n)->second, static_cast<int>(n * 10));
    }
  }
  const TextMap<int, 4, FieldNames> copy = inArena;  // copies its keys to the heap
  EXPECT_EQ(copy, inArena);
}

// Entries made by number go where a lookup by text finds them, among keys
// made by text, in the arena and on the heap.
TEST(TextMap, EntriesMadeByNumberAreFoundByText) {
  alignas(std::max_align_t) char buffer[256];
  Arena arena(buffer, sizeof buffer);
  TextMap<int, 4, FieldNames> inArena(&arena);
  TextMap<int, 4, FieldNames> onHeap;
  for (auto* map : {&inArena, &onHeap}) {
    for (size_t n = 0; n < kFieldNameCount; ++n) {
      (*map)["other " + std::to_string(n)] = -1;
      if (n % 2 == 0) {
        map->GetOrCreateKnown(n) = static_cast<int>(n);
      } else {
        map->AssignKnown(n, static_cast<int>(n));
      }
    }
    ASSERT_EQ(map->size(), 2 * kFieldNameCount);
    for (size_t n = 0; n < kFieldNameCount; ++n) {
      const auto found = map->find(kFieldNameTexts[n]);
      ASSERT_NE(found, map->end()) << kFieldNameTexts[n];
      EXPECT_EQ(found->second, static_cast<int>(n));
      EXPECT_EQ(&*found, map->FindKnown(n));
    }
    map->AssignKnown(0, 100);  // present: the value changes, no entry is added
    EXPECT_EQ(map->find(kFieldNameTexts[0])->second, 100);
    EXPECT_EQ(map->size(), 2 * kFieldNameCount);
  }
}

TEST(TextMap, InitializerListKeepsTheFirstOfEqualKeys) {
  const TextMap<std::string> map = {{"b", "1"}, {"a", "2"}, {"b", "3"}};
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first, "a");
  EXPECT_EQ(map.find("b")->second, "1");
}

}  // namespace
}  // namespace zeb
