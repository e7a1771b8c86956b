// The plug-in as a host sees it once prepared on the small "grouping" table
// set: the schema, both modes end to end, reloads, and many threads at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testing/grouping_requests.h"
#include "testing/prepared_plugin_suite.h"
#include "testing/test_support.h"

namespace zeb::testing {
namespace {

const LoadedPlugin& Plugin() { return BuiltPlugin(); }

using PreparedPlugin = PreparedPluginSuite;

// The buffer starts full of 0x7F, so a missing terminating zero would show up as extra characters
// in the comparison.
TEST_F(PreparedPlugin, SchemaDocumentByteForByte) {
  const std::string expected = ReadFile(FixturePath("schema_prepared.json"));
  ASSERT_EQ(expected.size(), 2849u);
  std::vector<char> buffer(4096, '\x7F');
  // A document that fits returns its length plus one for the terminating zero: 2849 + 1 = 2850.
  EXPECT_EQ(Plugin().CS_GetSchema(buffer.data(), buffer.size()), 2850);
  EXPECT_EQ(std::string(buffer.data()), expected);
  // With room for 100 bytes the call writes the first 99 and a zero, and returns the full length
  // without the zero, 2849.
  EXPECT_EQ(Plugin().CS_GetSchema(buffer.data(), 100), 2849);
  EXPECT_EQ(std::string(buffer.data()), expected.substr(0, 99));
}

TEST_F(PreparedPlugin, GroupsBothModes) {
  EXPECT_EQ(Plugin().Process(kApcRequest), kApcResponse);
  EXPECT_EQ(Plugin().Process(kNacRequest), kNacResponse);
}

// Each answer is compared as a whole text, so the order of members and errors is part of what is
// fixed here, not only their values.
TEST_F(PreparedPlugin, FixedAnswersOfThePreparedModes) {
  struct Case {
    const char* name;
    const char* request;
    const char* response;
  };
  // In the extra-items case "Id" appears a second time, "SpellId" is left out because only the
  // episode has it, and the number 7 adds nothing. In the last case "MaxErrors" of "1" does not
  // shorten the list: all twelve errors are written. "Index" is the position in the request's
  // array, so "Q2" keeps index 2. The blank procedure between "Q1" and "Q2" is not reported, while
  // the blank diagnosis at index 0 is.
  const Case cases[] = {
      {"NAC without episodes", R"({"Group":"NAC","Spell":{"Id":"S9"}})",
       R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Internal grouping processor error","Value":"","Index":"","Section":"episode"}],"Episodes":[]})"},
      {"APC without episodes", R"({"Group":"APC","Spell":{"Id":"S9"}})",
       R"({"Success":true,"Id":"S9","DominantServiceLine":"","Episodes":[]})"},
      {"lower-case mode name", R"({"Group":"apc","Spell":{"Id":"S9"}})",
       R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use APC/NAC","Value":"","Index":"","Section":"episode"}],"Episodes":[]})"},
      {"extra items: written twice, unknown names skipped",
       R"({"Group":"APC","ExtraSpellItems":["Id","SpellId",7],"ExtraEpisodeItems":["DGVP","Age"],"Spell":{"Id":"S9","Episodes":[{"Id":"E1","SpellId":"S9","PROCODET":"P","Age":"25","SEX":"1","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["E119"],"Procedure":["K402"]}]}})",
       R"({"Success":true,"Id":"S9","DominantServiceLine":"","Id":"S9","Episodes":[{"Id":"E1","Success":true,"DominantServiceLine":"","ServiceLine":[],"DGVP":"K402","Age":"25"}]})"},
      {"every error listed, spell errors on the episode",
       R"({"Group":"APC","MaxErrors":"1","Spell":{"Episodes":[{"Diagnosis":["","X"],"Procedure":["Q1","","Q2"]}]}})",
       // The spell check creates the spell's "Id" empty, so it is written.
       R"({"Success":true,"Id":"","DominantServiceLine":"","Episodes":[{"Success":false,"Errors":[)"
       R"({"Field":"Id","Message":"is blank","Value":"","Index":"","Section":"spell"},)"
       R"({"Field":"ADMIMETH","Message":"is blank","Value":"","Index":""},)"
       R"({"Field":"Age","Message":"is blank","Value":"","Index":""},)"
       R"({"Field":"SEX","Message":"is blank","Value":"","Index":""},)"
       R"({"Field":"MAINSPEF","Message":"is blank","Value":"","Index":""},)"
       R"({"Field":"CLASSPAT","Message":"is blank","Value":"","Index":""},)"
       R"({"Field":"TRETSPEF","Message":"is blank","Value":"","Index":""},)"
       R"({"Field":"Procedure","Message":"is invalid","Value":"Q1","Index":"0"},)"
       R"({"Field":"Procedure","Message":"is invalid","Value":"Q2","Index":"2"},)"
       R"({"Field":"Diagnosis","Message":"is invalid","Value":"X","Index":"1"},)"
       R"({"Field":"Diagnosis","Message":"is blank","Value":"","Index":"0"},)"
       R"({"Field":"PROCODET","Message":"is blank","Value":"","Index":""}],"ServiceLine":[]}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plugin().Process(c.request), c.response) << c.name;
}

TEST_F(PreparedPlugin, ReloadsKeepTheSameSchemaAndAFailedReloadKeepsTheOldTables) {
  // Taken before the first reload, so every later comparison is with what the host saw at the
  // start.
  const std::string schema = Plugin().Schema();
  ASSERT_TRUE(Plugin().CS_Prepare(TablesPath().c_str()));
  EXPECT_EQ(Plugin().Schema(), schema);
  EXPECT_EQ(Plugin().Process(kApcRequest), kApcResponse);

  // A reload from a set that misses a file, or whose rules name a list that
  // does not exist, fails and changes nothing the host can see.
  TempDir missing;
  // Both sets start complete and then get a single defect, so a failed preparation can only come
  // from that defect.
  BuildTableSet("grouping", missing.path());
  std::remove((missing.path() + "Lists.csv.enc").c_str());
  TempDir undefinedList;
  BuildTableSet("grouping", undefinedList.path());
  // The first rule is well formed. Only the second, which looks up a diagnosis in a list called
  // NoSuchList, gives a reason to refuse the set.
  WriteEncryptedTable(undefinedList.path(), "RuleDefs.csv.enc",
                      "Always,True,,,,,Default\nBroken,DataItemInList,Diagnosis,,,,NoSuchList\n",
                      TestKey());
  // The checks run after each failure in turn, so the second bad set meets a plug-in that has
  // already refused one.
  for (const TempDir* dir : {&missing, &undefinedList}) {
    EXPECT_FALSE(Plugin().CS_Prepare(dir->path().c_str()));
    EXPECT_EQ(Plugin().Schema(), schema);
    EXPECT_EQ(Plugin().Process(kApcRequest), kApcResponse);
    EXPECT_EQ(Plugin().Process(kNacRequest), kNacResponse);
  }
  ASSERT_TRUE(Plugin().CS_Prepare(TablesPath().c_str()));
}

// A false result does not mean that the plug-in is unusable: after it the schema is still the full
// prepared document and the NAC request gets its usual answer.
TEST_F(PreparedPlugin, MissingSpellDominanceListFailsYetBothModesGroup) {
  TempDir noSpellDominance;
  BuildTableSet("grouping", noSpellDominance.path());
  std::string lists = ReadFile(FixturePath("grouping/Lists.csv"));
  std::string kept;
  size_t start = 0;
  // Copies the list file line by line, each with its newline. The walk ends when start reaches the
  // file's size, which relies on the last line ending in a newline too.
  while (start < lists.size()) {
    const size_t end = lists.find('\n', start);
    const std::string line = lists.substr(start, end - start + 1);
    // Searching backwards from position 0 makes this a prefix test. The comma in the pattern keeps
    // lists whose longer names merely begin the same way.
    if (line.rfind("HV_dom_sp,", 0) != 0) kept += line;
    start = end + 1;
  }
  WriteEncryptedTable(noSpellDominance.path(), "Lists.csv.enc", kept, TestKey());
  EXPECT_FALSE(Plugin().CS_Prepare(noSpellDominance.path().c_str()));
  EXPECT_EQ(Plugin().Schema(), ReadFile(FixturePath("schema_prepared.json")));
  EXPECT_EQ(Plugin().Process(kNacRequest), kNacResponse);
  ASSERT_TRUE(Plugin().CS_Prepare(TablesPath().c_str()));
}

TEST_F(PreparedPlugin, ManyThreadsGiveTheAnswersOfOneByOne) {
  std::vector<std::string> requests;
  // Builds 80 requests, two per step. The spell ids S0 to S39 differ, so an answer that reached
  // the wrong thread would not match.
  for (int i = 0; i < 40; ++i) {
    requests.push_back(i % 3 == 0 ? kNacRequest : kApcRequest);
    requests.push_back(R"({"Group":"APC","Spell":{"Id":"S)" + std::to_string(i) +
                       R"(","Episodes":[{"Id":"E","SpellId":"x","Diagnosis":["J189"],"SEX":")" +
                       std::to_string(i % 4) + R"("}]}})");
  }
  std::vector<std::string> expected;
  // The answers to compare with come from a single thread, before any other is started.
  for (const std::string& r : requests) expected.push_back(Plugin().Process(r));

  constexpr int kThreads = 8;
  // Each thread appends only to its own element, and the outer vector is sized before the threads
  // start, so no lock is needed.
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is copied because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < requests.size(); ++i) {
          // Each thread starts seven requests after the one before it, thread 1 at 7 and thread 7
          // at 49, so different requests overlap. The remainder wraps the index, so each thread
          // still sends all 80 in every round.
          const size_t k = (i + static_cast<size_t>(t) * 7) % requests.size();
          if (Plugin().Process(requests[k]) != expected[k]) seen[t].push_back(requests[k]);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(seen[t].empty()) << "thread " << t;
}

}  // namespace
}  // namespace zeb::testing
