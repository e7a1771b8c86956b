// Runs the built zeb binary on small fixtures, the way an analyst does, and
// compares what it writes with what the plug-in answers when called
// directly: JSON Lines byte for byte, CSV rows column by column, the order
// kept with many threads, bad records answered in place, exit statuses and
// the summary.
#include <fcntl.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/grouping_requests.h"
#include "testing/prepared_plugin_suite.h"
#include "testing/test_support.h"

namespace zeb::testing {
namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs zeb with args; the table key setting is the test key unless env
// says otherwise (a name mapped to nullopt is removed).
Result RunZeb(const std::vector<std::string>& args, const std::string& input = "",
              std::map<std::string, std::optional<std::string>> env = {}) {
  TempDir io;
  WriteFile(io.path() + "in", input);
  env.emplace("ZEB_TABLE_KEY", TestKey());
  env.emplace("ZEB_TABLE_KEY_FILE", std::nullopt);
  const std::string zeb = BuildDir() + "/zeb";
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    dup2(open((io.path() + "in").c_str(), O_RDONLY), 0);
    dup2(open((io.path() + "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open((io.path() + "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv = {const_cast<char*>(zeb.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(zeb.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(io.path() + "out");
  result.err = ReadFile(io.path() + "err");
  return result;
}

const LoadedPlugin& Plugin() { return BuiltPlugin(); }


std::string Episode(int i, const char* sex) {
  return R"({"Id":"E)" + std::to_string(i) + R"(","SpellId":"S","PROCODET":"RXX","Age":"54","SEX":")" + sex +
         R"(","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["I210","J189"],"Procedure":["K402","K401"]})";
}

class Zeb : public PreparedPluginSuite {
 protected:
  // The tables directory without its trailing '/': zeb adds it.
  static std::string Tables() { return TablesPath().substr(0, TablesPath().size() - 1); }
};

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(Zeb, JsonLinesAreThePluginsResponsesByteForByte) {
  const std::vector<std::string> lines = {
      kApcRequest,
      kNacRequest + std::string("\r"),  // a CRLF line end
      "",                               // blank lines give no output
      R"({"Group":"XYZ","Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})",
      "  \t",
      R"({"Group":"APC","Spell":{"Id":"S2","Episodes":[{"Id":"E1"},)",  // cut short: line 6
      R"({"Spell":{"Id":"S3"}})",                                      // no "Group": the plug-in says {}
      R"({"Group":"NAC","Spell":{"Id":"S9"}})",
      "[1,2]",
      // Nested far past what the plug-in takes: read without recursion.
      R"({"Group":"APC","Spell":{"x":)" + std::string(300000, '[') + std::string(300000, ']') + "}}",
  };
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  TempDir dir;
  WriteFile(dir.path() + "in.jsonl", input);
  const Result result = RunZeb({"group", dir.path() + "in.jsonl", "-j", "3", "--tables", Tables(), "-q"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");

  std::vector<std::string> outLines;
  size_t start = 0;
  while (start < result.out.size()) {
    const size_t end = result.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the output ends without a line feed";
    outLines.push_back(result.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(outLines.size(), 8u);
  EXPECT_EQ(outLines[0], Plugin().Process(lines[0]));
  EXPECT_EQ(outLines[1], Plugin().Process(kNacRequest));
  EXPECT_EQ(outLines[2], Plugin().Process(lines[3]));
  EXPECT_TRUE(StartsWith(outLines[3],
                         R"({"Success":false,"Errors":[{"Field":"INPUT","Message":"line 6: not valid JSON ()"))
      << outLines[3];
  EXPECT_NE(outLines[3].find(R"(, at byte )"), std::string::npos) << outLines[3];
  const std::string tail = R"x()","Value":"","Index":""}],"Episodes":[]})x";
  EXPECT_TRUE(outLines[3].size() > tail.size() && outLines[3].substr(outLines[3].size() - tail.size()) == tail)
      << outLines[3];
  EXPECT_EQ(outLines[4], "{}");
  EXPECT_EQ(outLines[4], Plugin().Process(lines[6]));
  EXPECT_EQ(outLines[5], Plugin().Process(lines[7]));
  EXPECT_EQ(outLines[6], Plugin().Process(lines[8]));
  EXPECT_EQ(outLines[7], "{}");
}

TEST_F(Zeb, ManyThreadsKeepTheInputOrderAndTheSummaryCountsEverything) {
  // A few thousand spells of varying size and outcome, and two bad lines.
  std::string input;
  std::string expected;
  uint64_t grouped = 0, episodes = 0, episodesGrouped = 0, sexInvalid = 0;
  std::map<std::string, uint64_t> npoc;
  const int kSpells = 3000;
  for (int i = 0; i < kSpells; ++i) {
    if (i == 1234 || i == 2999) {
      input += "{\"Group\":\n";
      expected += R"({"Success":false,"Errors":[{"Field":"INPUT","Message":"line )" + std::to_string(i + 1) +
                  R"x(: not valid JSON (Invalid value, at byte 10)","Value":"","Index":""}],"Episodes":[]})x"
                  "\n";
      continue;
    }
    std::string request;
    if (i % 7 == 0) {
      request = std::string(kNacRequest);
    } else {
      request = R"({"Group":"APC","Spell":{"Id":"S)" + std::to_string(i) + R"(","Episodes":[)";
      for (int e = 0; e <= i % 4; ++e) request += (e ? "," : "") + Episode(e, (i + e) % 5 == 0 ? "9" : "1");
      request += "]}}";
    }
    input += request + "\n";
    const std::string response = Plugin().Process(request);
    expected += response + "\n";
    rapidjson::Document doc;
    doc.Parse(response.c_str());
    grouped += doc["Success"].GetBool();
    const bool apc = request.find("\"APC\"") != std::string::npos;
    if (apc && doc.HasMember("DominantNpoc")) ++npoc[doc["DominantNpoc"].GetString()];
    for (const auto& episode : doc["Episodes"].GetArray()) {
      ++episodes;
      episodesGrouped += episode["Success"].GetBool();
      if (!apc && episode.HasMember("DominantNpoc")) ++npoc[episode["DominantNpoc"].GetString()];
      if (episode.HasMember("Errors")) {
        for (const auto& error : episode["Errors"].GetArray()) {
          sexInvalid += std::string(error["Field"].GetString()) == "SEX";
        }
      }
    }
  }
  ASSERT_GT(sexInvalid, 0u);
  TempDir dir;
  WriteFile(dir.path() + "in.jsonl", input);
  const Result result = RunZeb({"group", dir.path() + "in.jsonl", "-o", dir.path() + "out.jsonl", "-j", "8",
                                "--tables", Tables(), "--summary", dir.path() + "summary.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(ReadFile(dir.path() + "out.jsonl") == expected) << "the output differs from the direct responses";
  EXPECT_NE(result.err.find("3,000 read"), std::string::npos) << result.err;

  rapidjson::Document summary;
  summary.Parse(ReadFile(dir.path() + "summary.json").c_str());
  ASSERT_TRUE(summary.IsObject());
  EXPECT_EQ(summary["Format"].GetString(), std::string("jsonl"));
  EXPECT_EQ(summary["Threads"].GetInt(), 8);
  EXPECT_EQ(summary["Spells"]["Read"].GetUint64(), static_cast<uint64_t>(kSpells));
  EXPECT_EQ(summary["Spells"]["Grouped"].GetUint64(), grouped);
  EXPECT_EQ(summary["Spells"]["Failed"].GetUint64(), kSpells - grouped);
  EXPECT_EQ(summary["Episodes"]["Read"].GetUint64(), episodes);
  EXPECT_EQ(summary["Episodes"]["Grouped"].GetUint64(), episodesGrouped);
  EXPECT_EQ(summary["InputErrors"].GetUint64(), 2u);
  std::map<std::string, uint64_t> errors;
  for (const auto& e : summary["Errors"].GetArray()) errors[e["Error"].GetString()] = e["Count"].GetUint64();
  EXPECT_EQ(errors["SEX: is invalid"], sexInvalid);
  EXPECT_EQ(errors["INPUT: not valid JSON (Invalid value, at byte 10)"], 2u);
  std::map<std::string, uint64_t> npocSeen;
  for (const auto& e : summary["DominantNpoc"].GetArray()) npocSeen[e["Value"].GetString()] = e["Count"].GetUint64();
  EXPECT_EQ(npocSeen, npoc);
}

TEST_F(Zeb, AResponseLargerThanAnyBufferIsWrittenWhole) {
  std::string request = R"({"Group":"APC","Spell":{"Id":"BIG","Episodes":[)";
  for (int e = 0; e < 3000; ++e) request += (e ? "," : "") + Episode(e, e % 3 ? "1" : "7");
  request += "]}}";
  const std::string direct = Plugin().Process(request);
  ASSERT_GT(direct.size(), 256u * 1024);
  const Result result = RunZeb({"group", "--tables", Tables(), "-q", "-"}, request + "\n");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out == direct + "\n") << "sizes " << result.out.size() << " and " << direct.size() + 1;
}

TEST_F(Zeb, CsvRowsInTheExpectedColumnsOut) {
  // The spell of the plug-in's APC example as rows, a row with a cell
  // missing inside that spell, a quoted cell, a list in one column, a byte
  // order mark and CRLF line ends.
  const std::string apcInput =
      "\xEF\xBB\xBFSpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis_1,Diagnosis_2,Procedure\r\n"
      "S1,E1,RXX,54,1,1,11,100,100,I210,J189,K402;K401;Y751\r\n"
      "S1,E2,RXX,54,3,1,11,100,100,J189,,\r\n"
      "S1,E3,RXX\r\n"
      "S2,E1,P,25,1,1,11,100,100,\"E119\",,K402\r\n";
  TempDir dir;
  WriteFile(dir.path() + "apc.csv", apcInput);
  Result result = RunZeb({"group", dir.path() + "apc.csv", "--tables", Tables(), "-q", "-j", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string leftOut = "INPUT: line 4 of this spell could not be read; the spell was grouped without it";
  EXPECT_EQ(result.out,
            "SpellId,Id,Spell.Success,Spell.DominantNpoc,Spell.DominantServiceLine,Success,DominantNpoc,"
            "DominantServiceLine,ServiceLine,Errors\n"
            "S1,E1,true,A01,10,true,A02,9,10;9;SL03," + leftOut + "\n" +
            "S1,E2,true,A01,10,false,,,,SEX: is invalid [3] | " + leftOut + "\n" +
            "S1,E3,false,,,false,,,,INPUT: line 4: 3 cells where the header has 12\n"
            "S2,E1,true,,,true,,,,\n");

  // NAC: the plug-in's NAC example; only the first episode is grouped.
  WriteFile(dir.path() + "nac.csv",
            "SpellId,Id,PROCODET,Age,SEX,ATTENDED,REFSOURC,MAINSPEF,TRETSPEF,Diagnosis\n"
            "C1,E1,RXX,25,2,5,05,300,300,I210;J189\n"
            "C1,E2,,,,,,,,\n");
  result = RunZeb({"group", dir.path() + "nac.csv", "--mode", "NAC", "--tables", Tables(), "-q"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "SpellId,Id,Spell.Success,Success,DominantNpoc,DominantServiceLine,Errors\n"
            "C1,E1,true,true,B01,NCB30,\n"
            "C1,E2,true,false,,,\n");
}

TEST_F(Zeb, ExitStatusesWithOneLineMessages) {
  TempDir dir;
  WriteFile(dir.path() + "in.jsonl", std::string(kApcRequest) + "\n");
  WriteFile(dir.path() + "in.txt", "");
  TempDir missingFile;
  BuildTableSet("grouping", missingFile.path());
  std::remove((missingFile.path() + "Lists.csv.enc").c_str());
  const std::string in = dir.path() + "in.jsonl";
  const std::map<std::string, std::optional<std::string>> noKey = {{"ZEB_TABLE_KEY", std::nullopt}};
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    int status;
    std::string message;  // the start of the one line on standard error
  };
  const Case cases[] = {
      {{"group", in, "--tables", Tables(), "-q"}, {}, 0, ""},
      {{"group", in, "--tables", missingFile.path()}, {}, 1,
       "zeb group: cannot load the tables in " + missingFile.path() + ": Lists.csv.enc: missing file"},
      {{"explain", in, "--tables", missingFile.path()}, {}, 1,
       "zeb explain: cannot load the tables in " + missingFile.path() + ": Lists.csv.enc: missing file"},
      {{"group", in, "--tables", Tables()}, noKey, 1, "zeb group: no table key"},
      {{"group", in, "--tables", Tables(), "--plugin", dir.path() + "none.so"}, {}, 1,
       "zeb group: cannot load the plug-in"},
      {{"group", in, "--bogus"}, {}, 2, "zeb group: unknown option --bogus"},
      {{"group", in, "--mode", "APC"}, {}, 2, "zeb group: --mode is for CSV input"},
      {{"group", in, "-j", "0"}, {}, 2, "zeb group: -j needs a number"},
      {{"group", dir.path() + "none.jsonl"}, {}, 2, "zeb group: cannot open"},
      {{"group", dir.path() + "in.txt"}, {}, 2, "zeb group: cannot tell the format"},
      {{"group", in, "-o", in}, {}, 2, "zeb group: the output"},
      {{"frobnicate"}, {}, 2, "zeb: no command named 'frobnicate'"},
  };
  for (const Case& c : cases) {
    const Result result = RunZeb(c.args, "", c.env);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.status, c.status) << shown << "\n" << result.err;
    if (c.message.empty()) {
      EXPECT_EQ(result.err, "") << shown;
    } else {
      EXPECT_TRUE(StartsWith(result.err, c.message)) << shown << "\n" << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << "\n" << result.err;
    }
  }
  // The input was not overwritten by the refused run.
  EXPECT_EQ(ReadFile(in), std::string(kApcRequest) + "\n");
}

TEST_F(Zeb, SchemaAndTableCheck) {
  Result result = RunZeb({"schema", "--compact", "--tables", Tables()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, ReadFile(FixturePath("schema_prepared.json")));
  result = RunZeb({"schema", "--tables", Tables()});
  ASSERT_EQ(result.status, 0) << result.err;
  rapidjson::Document pretty;
  pretty.Parse(result.out.c_str());
  EXPECT_TRUE(pretty.IsObject());
  EXPECT_NE(result.out.find("\n  \"SpellEpisode\": {"), std::string::npos);

  result = RunZeb({"tables", "check", Tables()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(StartsWith(result.out, "ok: ValidationLists 21 rows")) << result.out;

  TempDir broken;
  BuildTableSet("grouping", broken.path());
  WriteEncryptedTable(broken.path(), "Lists.csv.enc", "Approach,Y751,3\nSite,Z942\n", TestKey());
  result = RunZeb({"tables", "check", broken.path()});
  EXPECT_EQ(result.status, 1);
  // The error preparing fails with first, the warning that explains it later.
  EXPECT_TRUE(StartsWith(result.out, broken.path() + "RuleDefs.csv.enc:2: error: the rule \"PrimaryCardiac\""))
      << result.out;
  EXPECT_NE(result.out.find("\n" + broken.path() + "Lists.csv.enc:2: warning: 2 fields where the table has 3"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(StartsWith(result.err, "zeb tables check: ")) << result.err;
}

}  // namespace
}  // namespace zeb::testing
