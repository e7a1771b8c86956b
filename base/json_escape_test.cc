// The JSON text escaper against RapidJSON's writer, whose bytes it copies
// (the response writer's own test holds the escaper inside whole documents).
#include "base/json_escape.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

namespace zeb {
namespace {

// AppendJsonString, the escaper of the hosts' hand-written JSON: a text of
// every byte value but zero comes out as RapidJSON's writer writes it.
TEST(JsonEscape, AppendJsonStringWritesWhatTheRapidJsonWriterWrites) {
  std::string every;
  for (int c = 1; c < 256; ++c) every.push_back(static_cast<char>(c));
  for (const std::string& text : {std::string(), std::string("plain"), every, every + every}) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    std::string ours;
    AppendJsonString(&ours, text);
    EXPECT_EQ(ours, std::string(buffer.GetString(), buffer.GetSize()));
  }
}

}  // namespace
}  // namespace zeb
