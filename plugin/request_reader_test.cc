// The plain reader against RapidJSON's: whatever a request is, reading it
// the fastest way leaves the same spell and the same answer as reading it
// with RapidJSON alone.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "plugin/plain_request_reader.h"
#include "plugin/request_handler.h"
#include "testing/request_dump.h"
#include "testing/test_support.h"

namespace zeb {
namespace {

// Compares two dumps as text, so a difference in anything DumpParse prints fails the test. EXPECT
// rather than ASSERT lets the calling loops go on to the next request after a mismatch, and the
// message is cut at 200 bytes to keep a long request from flooding the log.
void ExpectSameReading(const std::string& request) {
  EXPECT_EQ(testing::DumpParse(request, RequestReader::Fastest),
            testing::DumpParse(request, RequestReader::Reader))
      << request.substr(0, 200);
}

TEST(RequestReader, SampleRequestsReadTheSameEitherWay) {
  std::ifstream in(testing::SourceDir() + "/data/sample/spells.jsonl");
  ASSERT_TRUE(in);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ExpectSameReading(line);
    ++lines;
  }
  // The count proves that the loop really ran over the whole sample: a shortened file would
  // otherwise pass with fewer comparisons. A sample of another length needs this number changed
  // with it.
  EXPECT_EQ(lines, 2000);
}

TEST(RequestReader, ShapesTheFastReaderDeclinesOrTakes) {
  const std::vector<std::string> requests = {
      "",
      " \t\r\n",
      R"({})",
      R"( { "Group" : "APC" , "Spell" : { "Id" : "S" , "Episodes" : [ { "Id" : "E" } , { } ] } } )",
      "{\n  \"Group\": \"APC\",\n  \"Spell\": {\"Episodes\": [{\"Diagnosis\": [\"A\", "
      "\"B\"]}]}\n}\n",
      R"({"Group":"APC","Spell":{"Id":"a\"b","Episodes":[{"Id":"\u0000x"}]}})",
      R"({"Group":"APC","MaxErrors":5,"Spell":{"Episodes":[{"Age":63,"X":true,"Y":null,"Z":false}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Id":"E","N":1e400}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[]}})",
      R"({"Group":"APC","Spell":{"Episodes":[[],{},"x",[["y"]]]}})",
      R"({"Group":"APC","ExtraSpellItems":["Id","X"],"ExtraEpisodeItems":["Y"]})",
      R"({"Group":"APC"} )",
      R"({"Group":"APC"} x)",
      R"({"Group":"APC"}{})",
      R"({"Group":"APC",})",
      R"({"Group":"APC" "Spell":{}})",
      R"({"Group":"APC","Spell":{"Id":"S",}})",
      R"({"Group":"APC","Spell":["a",]})",
      R"({"Group":"APC","Spell":{"Id":"S"})",
      R"({"Group":"APC","Spell":{"Id":"S)",
      R"({"Group":"A)"
      "\x01"
      R"(PC"})",
      "{\"Group\":\"\xC3\xA9\xFF\"}",
      R"(["Group"])",
      R"("Group")",
      R"({"Group":"APC","Spell":{"Id":"S"}})" + std::string(3, ' '),
      R"({"Group":"APC","Spell":{"x":)" + std::string(40, '[') + std::string(40, ']') + "}}",
      R"({"Group":"APC","Spell":{"x":)" + std::string(1001, '[') + std::string(1001, ']') + "}}",
      R"({"Group":"APC","Spell":{"x":)" + std::string(31, '[') + std::string(31, ']') + "}}",
  };
  for (const std::string& request : requests) ExpectSameReading(request);
}

// The shapes of members the fast reader takes apart itself: repeated root
// members, the ways of writing episodes, repeated fields and lists, names
// it knows and names it does not, lists longer than it reads at a time,
// and white space anywhere.
TEST(RequestReader, MembersReadTheSameEitherWay) {
  // Two Diagnosis lists in one episode: the first holds the forty texts "0" to "39", the second
  // only "x". A long list is thus followed by a repeat of its own field, which tests both at once.
  std::string longList = R"({"Group":"APC","Spell":{"Episodes":[{"Diagnosis":[)";
  // The comma goes before each item but the first, so i = 0 adds "0" and i = 1 adds ,"1" and the
  // list ends without a trailing comma.
  for (int i = 0; i < 40; ++i) longList += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\"";
  longList += R"(],"Diagnosis":["x"]}]}})";
  const std::vector<std::string> requests = {
      longList,
      R"({"Group":"APC","Group":"NAC","Spell":{"Id":"S"},"Spell":"x","Spell":{"Id":"T"}})",
      R"({"Group":"APC","Spell":{"Id":"S"},"Spell":"x","MaxErrors":"5","Other":"y"})",
      R"({"Group":"APC","Spell":{"Id":"S","Episodes":[{}]},"Spell":{"Id":"T","Episodes":[{}]}})",
      R"({"Group":["APC"],"Spell":{"Id":"S"}})",
      R"({"Group":"APC","ExtraSpellItems":"Id","ExtraEpisodeItems":[]})",
      R"({"Group":"APC","ExtraSpellItems":["Id"],"ExtraSpellItems":["X"],"ExtraEpisodeItems":["Y",["Z"]]})",
      R"({"Group":"APC","Spell":{"Episodes":"x","Id":"S"}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Id":"1"}],"EpisodesB":[{"Id":"2"},"x",{}],"Episode":["y"]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Id":"1"},["nested"],{"Id":"3"}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Diagnosis":["A"],"Diagnosis":["B","C"],"Age":"1","Age":"2"}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Diagnosis":[],"Procedure":[],"Diagnosis":["A"]}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"ProcedureX":"a","Loopback4":"b","Ag":"c","Agee":["d"]}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"DominantServiceLine":"a","GateTriggerPos":["b"]}]}})",
      R"({"":"","Spell":{"":"x","Episodes":[{"":[""],"Id":""}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"X":{"a":"b"},"Id":"E"}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Diagnosis":["A",["B"],"C"]}]}})",
      R"({"Group":"APC","Spell":{"Notes":["a","b"],"Notes":["c"],"Id":{"x":"y"}}})",
      R"({"Group":"APC","Spell":{"Id":"S0000000001"}})",
      R"({"Group":"APC","Spell":{"Id":"S000000000000000000000000000001","Episodes":[]}})",
      " {\n\t\"Group\" :\r\"APC\" , \"Spell\" : { \"Episodes\" : [ { \"Diagnosis\" : [ \"A\" ,"
      " \"B\" ] , \"Id\" : \"E\" } , { } ] , \"Id\" : \"S\" } }\n",
      R"({"Group":"APC","Spell":{"Episodes":[{"Id":"E"})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Id":"E"}],})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Id":"E",}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Diagnosis":["A",]}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Diagnosis":["A" "B"]}]}})",
      R"({"Group":"APC","Spell":{"Episodes":[{"Id" "E"}]}})",
      R"({"Group":"APC")",
      R"({"Group":"AP)",
  };
  for (const std::string& request : requests) ExpectSameReading(request);
}

// The fast reader itself takes the requests hosts send (declining them
// would go unseen but for the time), and declines what it leaves to
// RapidJSON.
TEST(RequestReader, FastReaderTakesPlainRequestsAndDeclinesTheRest) {
  // Gives Read()'s own answer, with no fallback to RapidJSON. The parsed request and spell are
  // made anew for each call, so what one request left in them cannot affect the next.
  auto takes = [](const std::string& request) {
    ParsedRequest parsed;
    SpellRecord spell;
    return PlainRequestReader(request.c_str(), request.size(), parsed, spell).Read();
  };
  std::ifstream in(testing::SourceDir() + "/data/sample/spells.jsonl");
  ASSERT_TRUE(in);
  std::string line;
  while (std::getline(in, line)) ASSERT_TRUE(takes(line)) << line;
  struct Case {
    std::string request;
    bool taken;
  };
  // Being taken says nothing about whether the content makes sense: an episode that is the text
  // "x" and the unknown member "Other" are both taken. Nor does declining mean bad JSON: an
  // escape, a number, a null, a nested object and a root array are all valid, yet expected to be
  // declined. Only the last case, with x after the root object, is malformed.
  const std::vector<Case> cases = {
      {R"( { "Group" : "APC" , "Spell" : { "Episodes" : [ { "Diagnosis" : [ "A" ] } , "x" ] } } )",
       true},
      {R"({"Group":"APC","ExtraSpellItems":["Id"],"ExtraEpisodeItems":[],"Other":"x"})", true},
      {R"({})", true},
      {R"({"Group":"APC","Spell":{"Id":"a\"b"}})", false},
      {R"({"Group":"APC","MaxErrors":5})", false},
      {R"({"Group":"APC","Spell":{"Episodes":[{"Age":null}]}})", false},
      {R"({"Group":"APC","Spell":{"Episodes":[{"X":{}}]}})", false},
      {R"(["Group"])", false},
      {R"({"Group":"APC"} x)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(takes(c.request), c.taken) << c.request;
}

// Sample requests with bytes deleted, doubled or replaced by ones that
// matter to JSON: every mutant reads the same either way.
TEST(RequestReader, MutatedRequestsReadTheSameEitherWay) {
  std::ifstream in(testing::SourceDir() + "/data/sample/spells.jsonl");
  ASSERT_TRUE(in);
  // Holds at most the first 20 lines. The size is tested after getline, so a longer file has its
  // 21st line read and dropped.
  std::vector<std::string> seeds;
  std::string line;
  while (std::getline(in, line) && seeds.size() < 20) seeds.push_back(line);
  // Has to stop the test here, since random() % seeds.size() below would divide by zero without a
  // seed.
  ASSERT_FALSE(seeds.empty());
  // \x01 and \x80 add a raw control byte and a byte that cannot stand alone in UTF-8.
  static const char kBytes[] = "{}[]\":, \\u0e1tnfx\x01\x80";
  // The fixed seed makes a failure repeatable. The standard fixes mt19937's sequence, and plain %
  // is used instead of a library distribution, whose results may differ between implementations.
  // Adding, dropping or reordering a random() call changes all the mutants after it.
  std::mt19937 random(2425);
  for (int i = 0; i < 20000; ++i) {
    std::string request = seeds[random() % seeds.size()];
    // One to three edits, drawn once at the start of the loop. Later edits work on the result of
    // earlier ones, so the position is drawn from the current size each time.
    for (int edits = 1 + random() % 3; edits > 0; --edits) {
      const size_t at = random() % request.size();
      switch (random() % 3) {
        case 0:
          request.erase(at, 1);
          break;
        case 1:
          // Doubling a byte turns "," into ",," or closes a text early by repeating its opening
          // quote.
          request.insert(at, 1, request[at]);
          break;
        default:
          // sizeof counts the literal's closing zero, so the - 1 keeps it from being picked: 19
          // bytes, indexes 0 to 18. The byte drawn may equal the one already there, leaving the
          // request as it was.
          request[at] = kBytes[random() % (sizeof kBytes - 1)];
          break;
      }
      // Deleting from a one-byte request empties it, and the next edit's random() % request.size()
      // would then divide by zero.
      if (request.empty()) request = "{";
    }
    ExpectSameReading(request);
  }
}

}  // namespace
}  // namespace zeb
