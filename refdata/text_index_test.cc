// The lookup index of the reference lists: exact on texts that differ only
// in their length, their zero bytes or their bytes past the eighth, and
// still right in a copy of its list.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "refdata/reference_data.h"

namespace zeb {
namespace {

using namespace std::string_literals;

TEST(TextIndex, TellsApartTextsThatShareTheirWords) {
  const std::vector<std::string> texts = {
      ""s,           "\0"s,        "\0\0"s,      "a"s,          "a\0"s,        "\0a"s,
      "ab"s,         "abc"s,       "abcd"s,      "abcd\0"s,     "abcdefg"s,    "abcdefgh"s,
      "abcdefgh\0"s, "abcdefghi"s, "abcdefghj"s, "abcdefghij"s, "xbcdefghij"s, "\xFF\xFF\xFF\xFF"s};
  ValueList list;
  // Every other text is listed; the rest must not be found.
  for (size_t i = 0; i < texts.size(); i += 2) list.Set(texts[i], static_cast<int32_t>(i) - 1);
  // A later value replaces the earlier one, in the index's copy too.
  for (size_t i = 0; i < texts.size(); i += 2) list.Set(texts[i], static_cast<int32_t>(i));
  const ValueList copy = list;
  for (size_t i = 0; i < texts.size(); ++i) {
    const int32_t* value = (i % 4 == 0 ? copy : list).FindValue(texts[i]);
    if (i % 2 == 0) {
      ASSERT_NE(value, nullptr) << i;
      EXPECT_EQ(*value, static_cast<int32_t>(i));
    } else {
      EXPECT_EQ(value, nullptr) << i;
    }
  }
}

TEST(TextIndex, ValidationListsTellApartTextsThatShareTheirWords) {
  // A list keeps a short text as its word alone: the empty text (word 0)
  // and seven bytes of 0xFF (the word nearest the empty-slot mark) are
  // texts like any other.
  const std::vector<std::string> texts = {""s,
                                          "\0"s,
                                          "\0\0"s,
                                          "a"s,
                                          "a\0"s,
                                          "\0a"s,
                                          "ab"s,
                                          "abcdefg"s,
                                          "abcdefg\0"s,
                                          "abcdefgh"s,
                                          "abcdefgh\0"s,
                                          "abcdefghi"s,
                                          "\xFF"s,
                                          "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s,
                                          "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s,
                                          "\xFF\xFF\xFF\xFF\xFF\xFF"s};
  for (size_t start : {0, 1}) {
    ValidationList list;
    for (size_t i = start; i < texts.size(); i += 2) list.Add(texts[i]);
    const ValidationList copy = list;
    for (size_t i = 0; i < texts.size(); ++i) {
      const bool listed = i % 2 == start;
      EXPECT_EQ(list.Contains(texts[i]), listed) << start << " " << i;
      EXPECT_EQ(copy.Contains(texts[i]), listed) << start << " " << i;
    }
  }
  EXPECT_FALSE(ValidationList().Contains(""));
  EXPECT_FALSE(ValidationList().Contains("abcdefghij"));
}

TEST(TextIndex, AgreesWithItsListAfterGrowingAndInACopy) {
  std::mt19937 random(7);
  ValidationList original;
  std::vector<std::string> added;
  for (int i = 0; i < 5000; ++i) {
    std::string text(1 + random() % 12, ' ');
    for (char& c : text) c = static_cast<char>('0' + random() % 4);
    original.Add(text);
    added.push_back(text);
  }
  auto copy = std::make_unique<ValidationList>(original);
  original = ValidationList();  // the copy must not lean on the original's storage
  for (const std::string& text : added) EXPECT_TRUE(copy->Contains(text)) << text;
  EXPECT_FALSE(copy->Contains("4"));
  EXPECT_FALSE(copy->Contains("0000000000000"));  // longer than any added text
}

}  // namespace
}  // namespace zeb
