// The plug-in as a host sees it before any successful CS_Prepare: identity,
// the fixed answers of the request handling, the buffer rules, and requests
// built to hurt. No test in this process ever prepares successfully.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace zeb::testing {
namespace {

const LoadedPlugin& Plugin() { return BuiltPlugin(); }

TEST(PluginIdentity, FunctionsAndInfo) {
  EXPECT_EQ(Plugin().GetVersion(), 11);
  EXPECT_EQ(Plugin().CS_VersionMjr(), 1);
  EXPECT_EQ(Plugin().CS_VersionMnr(), 0);
  EXPECT_STREQ(Plugin().CS_PluginName(), "ZEB_2425");
  EXPECT_STREQ(Plugin().CS_ProtocolFormat(), "JSON");
  EXPECT_STREQ(Plugin().CS_Description(), "Halvard 2024/25 Operational Tool");

  static_assert(sizeof(PluginInfo) == 40, "five 8-byte members");
  PluginInfo info;
  // The filler makes a member that Info leaves unset show up: 0xAB bytes match neither the
  // expected version nor any expected pointer.
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(Plugin().Info(&info), &info);
  EXPECT_EQ(info.version, 1);
  // EXPECT_EQ on two char pointers compares addresses, so the record has to point at the very
  // strings the functions return. pluginKind has no such function here and is compared by its
  // characters.
  EXPECT_EQ(info.pluginName, Plugin().CS_PluginName());  // the same text
  EXPECT_STREQ(info.pluginKind, "Processor");
  EXPECT_EQ(info.protocolFormat, Plugin().CS_ProtocolFormat());
  EXPECT_EQ(info.description, Plugin().CS_Description());
}

// Each thread writes its own element and both are joined before either is read, so the test adds
// no data race of its own to the one it tries to provoke in GetPlugin.
TEST(PluginIdentity, FirstCallsFromTwoThreadsShareOneProcessor) {
  IProcessor* seen[2] = {nullptr, nullptr};
  std::thread a([&] { seen[0] = Plugin().GetPlugin(); });
  std::thread b([&] { seen[1] = Plugin().GetPlugin(); });
  a.join();
  b.join();
  // Without this check two null results would compare equal and pass.
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], Plugin().GetPlugin());
}

TEST(UnpreparedProcess, UnknownMethodLiteral) {
  const std::string request =
      R"({"Group":"XYZ","Spell":{"Id":"S1","PROCODET":"AB1","Episodes":[{"Id":"E1","Diagnosis":["A01","B02"]},{"Id":"E2"}]}})";
  const std::string expected =
      R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use APC/NAC","Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"E1","Success":false},{"Id":"E2","Success":false}]})";
  ASSERT_EQ(expected.size(), 214u);
  std::vector<char> buffer(256, '\x7F');
  // A response that fits returns its length plus one for the closing zero: 214 + 1 = 215. The
  // buffer was filled with nonzero bytes, so the zero that ends the text must come from the call.
  EXPECT_EQ(Plugin().CS_Process(0, request.c_str(), buffer.data(), buffer.size()), 215);
  EXPECT_EQ(std::string(buffer.data()), expected);
}

TEST(UnpreparedProcess, EveryModeNameIsUnknownBeforePreparation) {
  // An empty Group is still a group and gets the full error response, while a request with no
  // Group at all gets {} in EmptyObjectAnswers. With no episodes in the request the Episodes array
  // is written empty, not left out.
  for (const char* group : {"APC", "NAC", "apc", "group", ""}) {
    const std::string request = std::string(R"({"Group":")") + group + R"(","Spell":{"Id":"S"}})";
    EXPECT_EQ(
        Plugin().Process(request),
        R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use APC/NAC","Value":"","Index":"","Section":"episode"}],"Episodes":[]})")
        << group;
  }
}

// Requests answered with the empty object: no group, not JSON, not an
// object, or nested past the limit.
TEST(UnpreparedProcess, EmptyObjectAnswers) {
  // Member names are matched by case, so "group" does not count as "Group". A missing brace, text
  // after the closing brace or a trailing comma spoils the whole request, even though Group was
  // already read by then. The last entry nests two objects and 1001 arrays, 1003 levels, against
  // the 1000 that the next test shows to be accepted.
  const std::vector<std::string> requests = {
      "",
      "   ",
      R"({"Spell":{"Id":"S1"}})",
      R"({"group":"APC"})",
      R"({"Group":"APC")",
      R"({"Group":"APC"} x)",
      R"({"Group":"APC",})",
      R"([{"Group":"APC"}])",
      R"("Group")",
      "42",
      "null",
      std::string(R"({"Group":"APC","Spell":{"x":)") + std::string(1001, '[') +
          std::string(1001, ']') + "}}",
  };
  for (const std::string& request : requests) {
    std::vector<char> buffer(256, '\x7F');
    // The 3 is the two characters of {} and the closing zero.
    EXPECT_EQ(Plugin().CS_Process(0, request.c_str(), buffer.data(), buffer.size()), 3)
        << request.substr(0, 60);
    EXPECT_STREQ(buffer.data(), "{}");
  }
  // A fresh buffer, so that the {} left by the last request cannot stand in for the answer to a
  // null one.
  std::vector<char> buffer(256, '\x7F');
  EXPECT_EQ(Plugin().CS_Process(0, nullptr, buffer.data(), buffer.size()), 3);
  EXPECT_STREQ(buffer.data(), "{}");
}

TEST(UnpreparedProcess, NestingJustInsideTheLimitIsGrouped) {
  // Root, spell and field array: 3 levels, plus 997 nested arrays = 1000.
  const std::string request = std::string(R"({"Group":"XYZ","Spell":{"x":)") +
                              std::string(998, '[') + std::string(998, ']') + "}}";
  // rfind with start position 0 can match only at the front, which makes this a starts-with test;
  // a refused request would give {} instead.
  EXPECT_EQ(Plugin().Process(request).rfind(R"({"Success":false,)", 0), 0u);
}

TEST(UnpreparedProcess, MillionFoldNestingNeverOverflowsTheStack) {
  const size_t n = 1000000;
  const std::string arrays = std::string(n, '[') + std::string(n, ']');
  std::string objects;
  // Each level takes five characters to open and one to close, and the innermost 1 adds one more:
  // 6,000,001 characters, within the reserve.
  objects.reserve(n * 6 + 10);
  for (size_t i = 0; i < n; ++i) objects += R"({"a":)";
  objects += "1";
  objects.append(n, '}');
  // Of the three texts only this one has a Group, so in its uncut form the depth alone is the
  // reason for the {}.
  const std::string inside = std::string(R"({"Group":"APC","Spell":{"x":)") + arrays + "}}";
  for (const std::string* whole : std::vector<const std::string*>{&arrays, &objects, &inside}) {
    // The half cut leaves levels open when the text ends: for the arrays exactly the 1,000,000
    // opening brackets, for the objects 3,000,000 characters or 600,000 open levels. Giving up in
    // the middle must be as harmless as reading to the end.
    for (size_t cut : {whole->size(), whole->size() / 2}) {
      const std::string request = whole->substr(0, cut);
      std::vector<char> buffer(256);
      EXPECT_EQ(Plugin().CS_Process(0, request.c_str(), buffer.data(), buffer.size()), 3);
      EXPECT_STREQ(buffer.data(), "{}");
    }
  }
}

TEST(UnpreparedProcess, SmallBuffersAndLongResponses) {
  const std::string request = R"({"Group":"XYZ","Spell":{"Id":"S1"}})";
  std::vector<char> buffer(300, '\x7F');
  // The response here has 159 characters and would fit into 255 bytes. It is refused because
  // CS_Process wants a capacity of at least 256 whatever the length, and it then returns 0 and
  // writes nothing. A null buffer is refused the same way, however large the stated capacity.
  EXPECT_EQ(Plugin().CS_Process(0, request.c_str(), buffer.data(), 255), 0);
  EXPECT_EQ(buffer[0], '\x7F');  // untouched
  EXPECT_EQ(Plugin().CS_Process(0, request.c_str(), nullptr, 4096), 0);

  // A response of 300 bytes or more into 256: its first 255 bytes and a zero.
  std::string episodes;
  // The response has 159 characters around the list, and each of these Ids adds an entry of 33,
  // with three commas between them: 159 + 132 + 3 = 294, too long for 256 bytes.
  for (int i = 0; i < 4; ++i)
    episodes += std::string(i ? "," : "") + R"({"Id":"EPISODE)" + std::to_string(i) + R"("})";
  const std::string longRequest = R"({"Group":"XYZ","Spell":{"Episodes":[)" + episodes + "]}}";
  const std::string full = Plugin().Process(longRequest);
  ASSERT_GT(full.size(), 256u);
  std::fill(buffer.begin(), buffer.end(), '\x7F');
  // A cut response returns its full length without the closing zero, unlike one that fits, which
  // returns its length plus one.
  EXPECT_EQ(Plugin().CS_Process(0, longRequest.c_str(), buffer.data(), 256),
            static_cast<int32_t>(full.size()));
  EXPECT_EQ(std::string(buffer.data()), full.substr(0, 255));
  EXPECT_EQ(buffer[256], '\x7F');  // nothing past the capacity
}

// How request members are read, seen through the unknown-method response,
// which writes each episode's "Id".
TEST(UnpreparedProcess, RequestShapes) {
  struct Case {
    const char* name;
    std::string request;
    std::string episodes;  // the "Episodes" array of the response
  };
  // Left open after "Episodes": so that each case adds its own array and the final brace; the
  // comparison then covers the whole response, not just the episodes.
  const std::string ok =
      R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use APC/NAC","Value":"","Index":"","Section":"episode"}],"Episodes":)";
  const std::vector<Case> cases = {
      {"texts cut at their first zero", R"({"Group":"X","Spell":{"Episodes":[{"Id":"E\u00001"}]}})",
       R"([{"Id":"E","Success":false}])"},
      {"long texts and names cut at their first zero",
       R"({"Group":"X","Spell":{"Episodes":[{"Id\u0000abcdefghij":"ABCDEFGHIJ\u0000K"},{"Id":"ABCDEFGH\u0000"}]}})",
       R"([{"Id":"ABCDEFGHIJ","Success":false},{"Id":"ABCDEFGH","Success":false}])"},
      {"a later text replaces an earlier one",
       R"({"Group":"X","Spell":{"Episodes":[{"Id":"E1","Id":"E2"}]}})",
       R"([{"Id":"E2","Success":false}])"},
      {"non-text Id ignored", R"({"Group":"X","Spell":{"Episodes":[{"Id":5},{"Id":["E"]}]}})",
       R"([{"Success":false},{"Success":false}])"},
      {"any member named Episodes... holds episodes",
       R"({"Group":"X","Spell":{"EpisodesA":[{"Id":"A"}],"Episodes":[{"Id":"B"}]}})",
       R"([{"Id":"A","Success":false},{"Id":"B","Success":false}])"},
      {"episodes that are not objects still count",
       R"({"Group":"X","Spell":{"Episodes":[1,"x",null,[{"Id":"no"}],{"Id":"E"}]}})",
       R"([{"Success":false},{"Success":false},{"Success":false},{"Success":false},{"Id":"E","Success":false}])"},
      {"an Episodes member that is not an array",
       R"({"Group":"X","Spell":{"Episodes":{"Id":"E"}}})", "[]"},
      {"no Spell", R"({"Group":"X"})", "[]"},
      {"Spell not an object", R"({"Group":"X","Spell":[{"Episodes":[{"Id":"E"}]}]})", "[]"},
      {"the first Spell counts",
       R"({"Group":"X","Spell":{"Episodes":[{"Id":"A"}]},"Spell":{"Episodes":[{"Id":"B"}]}})",
       R"([{"Id":"A","Success":false}])"},
      {"nested values skipped whole",
       R"({"Group":"X","Spell":{"o":{"Episodes":[{"Id":"no"}]},"Episodes":[{"x":{"Id":"no"},"Id":"E","y":[["no"]]}]}})",
       R"([{"Id":"E","Success":false}])"},
      {"non-ASCII passes through",
       "{\"Group\":\"X\",\"Spell\":{\"Episodes\":[{\"Id\":\"\xC3\xA9\\u00e9\"}]}}",
       "[{\"Id\":\"\xC3\xA9\xC3\xA9\",\"Success\":false}]"},
      {"escaping on output", R"({"Group":"X","Spell":{"Episodes":[{"Id":"a\"b\\c\n\u0001/"}]}})",
       R"([{"Id":"a\"b\\c\n\u0001/","Success":false}])"},
      // Deep nesting after an episode: read again from the start, once.
      {"nested 100 levels after an episode",
       R"({"Group":"X","Spell":{"Episodes":[{"Id":"A"}],"deep":)" + std::string(100, '[') +
           std::string(100, ']') + R"(,"Episodes2":[{"Id":"B"}]}})",
       R"([{"Id":"A","Success":false},{"Id":"B","Success":false}])"},
      {"a request longer than 4 KiB",
       R"({"Group":"X","Spell":{"Episodes":[{"Id":")" + std::string(5000, 'e') + R"("}]}})",
       R"([{"Id":")" + std::string(5000, 'e') + R"(","Success":false}])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Plugin().Process(c.request), ok + c.episodes + "}") << c.name;
  }
}

TEST(UnpreparedProcess, GroupThatIsNotATextNamesNoMode) {
  for (const char* group : {"5", "null", "true", "[\"APC\"]", "{\"APC\":1}"}) {
    const std::string request = std::string(R"({"Group":)") + group + R"(,"Group":"APC"})";
    // Finding the message shows that the request was answered as one with an unknown method; a
    // refused request would give {}, where find returns npos.
    EXPECT_NE(Plugin().Process(request).find("Unknown grouping method"), std::string::npos)
        << group;
  }
}

TEST(UnpreparedSchema, EmptyDocumentAndBufferRules) {
  const std::string expected =
      R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})";
  ASSERT_EQ(expected.size(), 86u);
  std::vector<char> buffer(256, '\x7F');
  EXPECT_EQ(Plugin().CS_GetSchema(buffer.data(), buffer.size()), 87);
  EXPECT_EQ(std::string(buffer.data()), expected);

  std::fill(buffer.begin(), buffer.end(), '\x7F');
  // With 10 bytes the call writes 9 characters and a zero at index 9, leaves index 10 alone and
  // returns the full length, 86, without the zero.
  EXPECT_EQ(Plugin().CS_GetSchema(buffer.data(), 10), 86);
  EXPECT_EQ(std::string(buffer.data()), expected.substr(0, 9));
  EXPECT_EQ(buffer[10], '\x7F');

  std::fill(buffer.begin(), buffer.end(), '\x7F');
  // Unlike CS_Process, the schema call has no minimum capacity: with no room or a null buffer it
  // writes nothing and still returns 86, so a host can ask for the length first and then bring one
  // byte more. A capacity of 1 holds just the closing zero.
  EXPECT_EQ(Plugin().CS_GetSchema(buffer.data(), 0), 86);
  EXPECT_EQ(buffer[0], '\x7F');
  EXPECT_EQ(Plugin().CS_GetSchema(nullptr, 4096), 86);
  EXPECT_EQ(Plugin().CS_GetSchema(buffer.data(), 1), 86);
  EXPECT_EQ(buffer[0], '\0');
}

TEST(UnpreparedPrepare, FailedPreparationsRegisterNoMode) {
  ScopedTestKey key;
  TempDir complete;
  BuildTableSet("grouping", complete.path());
  TempDir partial;
  BuildTableSet("grouping", partial.path());
  // Both folders are built alike, so this one missing file is what sets the partial folder apart.
  std::remove((partial.path() + "ServiceLineToOutputCode.csv.enc").c_str());

  std::string noSeparator = complete.path();
  // The tables in this folder are complete; the path is refused only for lacking its final
  // separator.
  noSeparator.pop_back();
  for (const std::string& dir : {partial.path(), noSeparator, std::string("/nonexistent/")}) {
    EXPECT_FALSE(Plugin().CS_Prepare(dir.c_str())) << dir;
  }
  EXPECT_FALSE(Plugin().CS_Prepare(nullptr));
  {
    // The complete folder is used here and in the next block, which leaves the key as the only
    // cause of failure.
    ScopedEnv wrongLength("ZEB_TABLE_KEY", "short");
    EXPECT_FALSE(Plugin().CS_Prepare(complete.path().c_str()));
  }
  {
    ScopedEnv noKey("ZEB_TABLE_KEY", std::nullopt);
    EXPECT_FALSE(Plugin().CS_Prepare(complete.path().c_str()));
  }
  // The other tests expect the empty Modes list and the unknown-method message from the same
  // process, so a preparation that took effect here would break them too, depending on the order
  // they run in.
  EXPECT_EQ(
      Plugin().Schema(),
      R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})");
  EXPECT_NE(Plugin().Process(R"({"Group":"APC","Spell":{}})").find("Unknown grouping method"),
            std::string::npos);
}

}  // namespace
}  // namespace zeb::testing
