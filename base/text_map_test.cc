// TextMap against std::map: the same order, the same lookups, and entries
// that stay where they are while the map grows or moves. The map with known
// keys is tested with the field names, in records/text_map_test.cc.
#include "base/text_map.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/text_map_agreement.h"

namespace zeb {
namespace {

// The default first block size, and a smaller one a record's lists use.
TEST(TextMap, AgreesWithStdMapOnOrderLookupAndErase) {
  testing::ExpectAgreesWithStdMap<TextMap<int>>();
  testing::ExpectAgreesWithStdMap<TextMap<int, 8>>();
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

TEST(TextMap, InitializerListKeepsTheFirstOfEqualKeys) {
  const TextMap<std::string> map = {{"b", "1"}, {"a", "2"}, {"b", "3"}};
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first, "a");
  EXPECT_EQ(map.find("b")->second, "1");
}

}  // namespace
}  // namespace zeb
