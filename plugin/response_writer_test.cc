// The response writer against RapidJSON's compact writer: the same bytes for
// every byte value in texts, for nesting, and when the buffer runs out.
#include "plugin/response_writer.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <random>
#include <string>
#include <vector>

namespace zeb {
namespace {

// Writes one document with either writer: an object holding a key per text,
// a list of all texts, an empty object and list, and booleans.
template <typename Writer>
void WriteDocument(Writer& writer, const std::vector<std::string>& texts) {
  auto key = [&writer](const std::string& text) {
    if constexpr (std::is_same_v<Writer, ResponseWriter>) {
      writer.Key(text);
    } else {
      writer.Key(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
  };
  auto string = [&writer](const std::string& text) {
    if constexpr (std::is_same_v<Writer, ResponseWriter>) {
      writer.String(text);
    } else {
      writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
  };
  // A key known to be plain, with a text or on its own.
  auto member = [&](const std::string& name, const std::string& text) {
    if constexpr (std::is_same_v<Writer, ResponseWriter>) {
      writer.PlainMember(name, text);
    } else {
      key(name);
      string(text);
    }
  };
  auto plainKey = [&](const std::string& name) {
    if constexpr (std::is_same_v<Writer, ResponseWriter>) {
      writer.PlainKey(name);
    } else {
      key(name);
    }
  };
  writer.StartObject();
  for (const std::string& text : texts) {
    key(text);
    string(text);
  }
  for (size_t i = 0; i < texts.size(); ++i) member("Member" + std::to_string(i), texts[i]);
  plainKey("Plain");
  writer.StartObject();
  for (size_t i = 0; i < texts.size(); ++i) {
    plainKey(std::string(i % 20, 'k'));
    writer.Bool(i % 2 == 0);
  }
  writer.EndObject();
  key("List");
  writer.StartArray();
  for (const std::string& text : texts) string(text);
  writer.StartObject();
  writer.EndObject();
  writer.StartArray();
  writer.EndArray();
  writer.Bool(true);
  writer.EndArray();
  key("Flag");
  writer.Bool(false);
  key("Nested");
  writer.StartArray();
  writer.StartObject();
  key("Empty");
  writer.StartArray();
  writer.EndArray();
  writer.EndObject();
  writer.EndArray();
  writer.EndObject();
}

std::string Written(const std::vector<std::string>& texts, size_t capacity, bool ours,
                    int32_t* result) {
  std::vector<char> buffer(capacity + 1, '\x7F');
  BoundedOutputBuffer out(buffer.data(), capacity);
  if (ours) {
    ResponseWriter writer(out);
    WriteDocument(writer, texts);
  } else {
    rapidjson::Writer<BoundedOutputBuffer> writer(out);
    WriteDocument(writer, texts);
  }
  out.Finish();
  *result = out.Result();
  return std::string(buffer.begin(), buffer.end());
}

TEST(ResponseWriter, WritesWhatTheRapidJsonWriterWrites) {
  std::vector<std::string> texts = {"", "plain", "a\"b\\c/d", "\x7F\x80\xC3\xA9\xFF"};
  std::string controls;
  for (int c = 1; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  texts.push_back(controls);
  std::mt19937 random(2425);
  for (int i = 0; i < 200; ++i) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    texts.push_back(text);
  }
  int32_t theirs = 0;
  int32_t ours = 0;
  const std::string expected = Written(texts, 1 << 16, false, &theirs);
  EXPECT_EQ(Written(texts, 1 << 16, true, &ours), expected);
  EXPECT_EQ(ours, theirs);
  // Cut short anywhere: the same first bytes, the same count.
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{7}, size_t{100}, size_t{1000}}) {
    EXPECT_EQ(Written(texts, capacity, true, &ours), Written(texts, capacity, false, &theirs))
        << capacity;
    EXPECT_EQ(ours, theirs) << capacity;
  }
  // A short document cut at every byte, so that the end of the buffer
  // falls inside every kind of token.
  const std::vector<std::string> few = {"", "ab", "a\"b", "0123456789abcdefXYZ"};
  const size_t whole = Written(few, 1 << 12, false, &theirs).find('\x7F');
  for (size_t capacity = 0; capacity <= whole + 1; ++capacity) {
    ASSERT_EQ(Written(few, capacity, true, &ours), Written(few, capacity, false, &theirs))
        << capacity;
    ASSERT_EQ(ours, theirs) << capacity;
  }
}

}  // namespace
}  // namespace zeb
