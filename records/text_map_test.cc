// TextMap with the field names as its known keys, as the records use it:
// it agrees with std::map, and entries made or found by number are the
// entries of their texts. The map itself is tested in base/text_map_test.cc.
#include "base/text_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "records/field_names.h"
#include "testing/text_map_agreement.h"

namespace zeb {
namespace {

// The first block size a record's fields use, which is not a power of two.
TEST(TextMap, AgreesWithStdMapWithTheFieldNamesKnown) {
  testing::ExpectAgreesWithStdMap<TextMap<int, 24, FieldNames>>();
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

}  // namespace
}  // namespace zeb
