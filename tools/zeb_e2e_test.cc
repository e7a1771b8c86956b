// Runs the built zeb binary on small fixtures, the way an analyst does, and
// compares what it writes with what the plug-in answers when called
// directly: JSON Lines byte for byte, CSV rows column by column, the order
// kept with many threads, bad records answered in place, exit statuses and
// the summary.
#include <fcntl.h>
#include <iconv.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "client/program_files.h"
#include "client/schema_info.h"
#include "rows/episode_rows.h"
#include "rows/spell_grouper.h"
#include "testing/grouping_requests.h"
#include "testing/prepared_plugin_suite.h"
#include "testing/test_support.h"

namespace zeb::testing {
namespace {

// What a finished run left behind. RunZeb fills it after zeb has ended, so both texts are
// complete.
struct Result {
  // The exit status, or -1 when zeb did not exit by itself but died of a signal.
  int status = -1;
  std::string out;
  std::string err;
};

// Starts zeb with args and the given standard input, output and error; the
// table key setting is the test key unless env says otherwise (a name
// mapped to nullopt is removed).
pid_t StartZeb(const std::vector<std::string>& args,
               std::map<std::string, std::optional<std::string>> env, int in, int out, int err) {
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
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv = {const_cast<char*>(zeb.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(zeb.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

Result RunZeb(const std::vector<std::string>& args, const std::string& input = "",
              std::map<std::string, std::optional<std::string>> env = {}) {
  // Input, output and errors go through files and not pipes, so zeb can write large outputs
  // without waiting for a reader, and the test can simply wait for its end.
  TempDir io;
  WriteFile(io.path() + "in", input);
  const int in = open((io.path() + "in").c_str(), O_RDONLY);
  const int out = open((io.path() + "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open((io.path() + "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = StartZeb(args, std::move(env), in, out, err);
  close(in);
  close(out);
  close(err);
  int status = 0;
  // The two files are read after this wait; before it they could still be incomplete.
  waitpid(pid, &status, 0);
  Result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(io.path() + "out");
  result.err = ReadFile(io.path() + "err");
  return result;
}

// The direct side of the comparisons: the built plug-in called inside the test process, whose
// answers zeb's output must equal.
const LoadedPlugin& Plugin() { return BuiltPlugin(); }

std::string Episode(int i, const char* sex) {
  return R"({"Id":"E)" + std::to_string(i) +
         R"(","SpellId":"S","PROCODET":"RXX","Age":"54","SEX":")" + sex +
         R"(","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["I210","J189"],"Procedure":["K402","K401"]})";
}

// The tests hand Tables() to zeb and compare its output with Plugin(), which can agree only while
// both work from the same tables.
class Zeb : public PreparedPluginSuite {
 protected:
  // The tables directory without its trailing '/': zeb adds it.
  static std::string Tables() { return TablesPath().substr(0, TablesPath().size() - 1); }
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST_F(Zeb, JsonLinesAreThePluginsResponsesByteForByte) {
  const std::vector<std::string> lines = {
      kApcRequest,
      kNacRequest + std::string("\r"),  // a CRLF line end
      "",                               // blank lines give no output
      R"({"Group":"XYZ","Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})",
      "  \t",
      R"({"Group":"APC","Spell":{"Id":"S2","Episodes":[{"Id":"E1"},)",  // cut short: line 6
      R"({"Spell":{"Id":"S3"}})",  // no "Group": the plug-in says {}
      R"({"Group":"NAC","Spell":{"Id":"S9"}})",
      "[1,2]",
      // Nested far past what the plug-in takes: read without recursion.
      R"({"Group":"APC","Spell":{"x":)" + std::string(300000, '[') + std::string(300000, ']') +
          "}}",
  };
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  TempDir dir;
  WriteFile(dir.path() + "in.jsonl", input);
  const Result result =
      RunZeb({"group", dir.path() + "in.jsonl", "-j", "3", "--tables", Tables(), "-q"});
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
  EXPECT_TRUE(StartsWith(
      outLines[3],
      R"({"Success":false,"Errors":[{"Field":"INPUT","Message":"line 6: not valid JSON ()"))
      << outLines[3];
  EXPECT_NE(outLines[3].find(R"(, at byte )"), std::string::npos) << outLines[3];
  const std::string tail = R"x()","Value":"","Index":""}],"Episodes":[]})x";
  EXPECT_TRUE(outLines[3].size() > tail.size() &&
              outLines[3].substr(outLines[3].size() - tail.size()) == tail)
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
      ++npoc[""];  // a line not read: a spell without a programme of care
      input += "{\"Group\":\n";
      expected +=
          R"({"Success":false,"Errors":[{"Field":"INPUT","Message":"line )" +
          std::to_string(i + 1) +
          R"x(: not valid JSON (Invalid value, at byte 10)","Value":"","Index":""}],"Episodes":[]})x"
          "\n";
      continue;
    }
    std::string request;
    if (i % 7 == 0) {
      request = std::string(kNacRequest);
    } else {
      request = R"({"Group":"APC","Spell":{"Id":"S)" + std::to_string(i) + R"(","Episodes":[)";
      for (int e = 0; e <= i % 4; ++e)
        request += (e ? "," : "") + Episode(e, (i + e) % 5 == 0 ? "9" : "1");
      request += "]}}";
    }
    input += request + "\n";
    const std::string response = Plugin().Process(request);
    expected += response + "\n";
    rapidjson::Document doc;
    doc.Parse(response.c_str());
    grouped += doc["Success"].GetBool();
    const bool apc = request.find("\"APC\"") != std::string::npos;
    // Every spell (APC) or episode (NAC) counted, "" for those without one.
    if (apc) ++npoc[doc.HasMember("DominantNpoc") ? doc["DominantNpoc"].GetString() : ""];
    for (const auto& episode : doc["Episodes"].GetArray()) {
      ++episodes;
      episodesGrouped += episode["Success"].GetBool();
      if (!apc)
        ++npoc[episode.HasMember("DominantNpoc") ? episode["DominantNpoc"].GetString() : ""];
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
  const Result result =
      RunZeb({"group", dir.path() + "in.jsonl", "-o", dir.path() + "out.jsonl", "-j", "8",
              "--tables", Tables(), "--summary", dir.path() + "summary.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(ReadFile(dir.path() + "out.jsonl") == expected)
      << "the output differs from the direct responses";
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
  for (const auto& e : summary["Errors"].GetArray())
    errors[e["Error"].GetString()] = e["Count"].GetUint64();
  EXPECT_EQ(errors["SEX: is invalid"], sexInvalid);
  EXPECT_EQ(errors["INPUT: not valid JSON (Invalid value, at byte 10)"], 2u);
  std::map<std::string, uint64_t> npocSeen;
  for (const auto& e : summary["DominantNpoc"].GetArray())
    npocSeen[e["Value"].GetString()] = e["Count"].GetUint64();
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
  EXPECT_TRUE(result.out == direct + "\n")
      << "sizes " << result.out.size() << " and " << direct.size() + 1;
}

TEST_F(Zeb, CsvRowsInTheExpectedColumnsOut) {
  // The spell of the plug-in's APC example as rows, a row with a cell
  // missing inside that spell, a quoted cell, a list in one column, a byte
  // order mark and CRLF line ends.
  const std::string apcInput =
      "\xEF\xBB\xBFSpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis_1,"
      "Diagnosis_2,Procedure\r\n"
      "S1,E1,RXX,54,1,1,11,100,100,I210,J189,K402;K401;Y751\r\n"
      "S1,E2,RXX,54,3,1,11,100,100,J189,,\r\n"
      "S1,E3,RXX\r\n"
      "S2,E1,P,25,1,1,11,100,100,\"E119\",,K402\r\n";
  TempDir dir;
  WriteFile(dir.path() + "apc.csv", apcInput);
  Result result = RunZeb({"group", dir.path() + "apc.csv", "--tables", Tables(), "-q", "-j", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string leftOut =
      "INPUT: line 4 of this spell could not be read; the spell was grouped without it";
  EXPECT_EQ(
      result.out,
      "SpellId,Id,Spell.Success,Spell.DominantNpoc,Spell.DominantServiceLine,Success,DominantNpoc,"
      "DominantServiceLine,ServiceLine,Errors\n"
      "S1,E1,true,A01,10,true,A02,9,10;9;SL03," +
          leftOut + "\n" + "S1,E2,true,A01,10,false,,,,SEX: is invalid [3] | " + leftOut + "\n" +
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
  // Files that are no regular files: read, each would block or never end.
  TempDir fifoFile;
  BuildTableSet("grouping", fifoFile.path());
  std::remove((fifoFile.path() + "Lists.csv.enc").c_str());
  ASSERT_EQ(mkfifo((fifoFile.path() + "Lists.csv.enc").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir.path() + "key").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir.path() + "tables").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir.path() + "loop").c_str(), (dir.path() + "loop").c_str()), 0);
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
      {{"group", in, "--tables", missingFile.path()},
       {},
       1,
       "zeb group: cannot load the tables in " + missingFile.path() +
           ": Lists.csv.enc: missing file"},
      {{"explain", in, "--tables", missingFile.path()},
       {},
       1,
       "zeb explain: cannot load the tables in " + missingFile.path() +
           ": Lists.csv.enc: missing file"},
      {{"group", in, "--tables", Tables()}, noKey, 1, "zeb group: no table key"},
      {{"group", in, "--tables", fifoFile.path()},
       {},
       1,
       "zeb group: cannot load the tables in " + fifoFile.path() +
           ": Lists.csv.enc: is a FIFO, not a table file"},
      {{"explain", in, "--tables", fifoFile.path()},
       {},
       1,
       "zeb explain: cannot load the tables in " + fifoFile.path() +
           ": Lists.csv.enc: is a FIFO, not a table file"},
      {{"group", in, "--tables", Tables(), "--key-file", dir.path() + "key"},
       {},
       1,
       "zeb group: the key file " + dir.path() + "key is a FIFO, not a file"},
      {{"group", in, "--tables", Tables(), "--key-file", "/dev/zero"},
       {},
       1,
       "zeb group: the key file /dev/zero is a device, not a file"},
      {{"group", in, "--tables", Tables()},
       {{"ZEB_TABLE_KEY", std::nullopt}, {"ZEB_TABLE_KEY_FILE", "/dev/zero"}},
       1,
       "zeb group: cannot load the tables in " + Tables() +
           "/: cannot read the table key from ZEB_TABLE_KEY_FILE"},
      {{"group", in, "--tables", dir.path() + "tables"},
       {},
       1,
       "zeb group: the tables directory " + dir.path() + "tables is a FIFO, not a directory"},
      {{"group", in, "--tables", in},
       {},
       1,
       "zeb group: the tables directory " + in + " is a file, not a directory"},
      {{"group", in, "--tables", dir.path() + "loop"},
       {},
       1,
       "zeb group: the tables directory " + dir.path() + "loop is a loop of symbolic links"},
      {{"group", in, "--tables", Tables(), "--plugin", dir.path() + "none.so"},
       {},
       1,
       "zeb group: cannot load the plug-in"},
      {{"group", in, "--bogus"}, {}, 2, "zeb group: unknown option --bogus"},
      {{"group", in, "--mode", "APC"}, {}, 2, "zeb group: --mode is for CSV input"},
      {{"group", in, "-j", "0"}, {}, 2, "zeb group: -j needs a number"},
      {{"group", dir.path() + "none.jsonl"}, {}, 2, "zeb group: cannot open"},
      {{"group", missingFile.path(), "--format", "csv"},
       {},
       2,
       "zeb group: cannot open " + missingFile.path() + ": it is a directory"},
      {{"group", dir.path() + "in.txt"}, {}, 2, "zeb group: cannot tell the format"},
      {{"group", in, "-o", in}, {}, 2, "zeb group: the output"},
      // Each written file is put in place at the end: one named twice (or
      // the input) would be replaced by the other.
      {{"group", in, "-o", dir.path() + "out.csv", "--summary", dir.path() + "./out.csv"},
       {},
       2,
       "zeb group: --summary " + dir.path() + "./out.csv is the output too"},
      {{"group", in, "-o", dir.path() + "out.csv", "--summary", in},
       {},
       2,
       "zeb group: --summary " + in + " is the input"},
      {{"group", in, "--summary", dir.path() + "s.json", "--report", dir.path() + "s.json"},
       {},
       2,
       "zeb group: --report " + dir.path() + "s.json is --summary too"},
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
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << "\n"
                                                                           << result.err;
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
  EXPECT_TRUE(StartsWith(result.out,
                         broken.path() + "RuleDefs.csv.enc:2: error: the rule \"PrimaryCardiac\""))
      << result.out;
  EXPECT_NE(result.out.find("\n" + broken.path() +
                            "Lists.csv.enc:2: warning: 2 fields where the table has 3"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(StartsWith(result.err, "zeb tables check: ")) << result.err;
}

// The lines of a text without their line feeds.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // npos is the largest size_t, so min turns "no further line feed" into the end of the text.
    // "a\n\nb" gives "a", "" and "b"; an empty text gives no lines.
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// F_OK asks for existence alone, so a directory counts as well.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Files in dir whose names start with prefix.
std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  // directory_iterator promises no order; sorting makes the result comparable with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

const char kCleanCsv[] =
    "SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis_1,Diagnosis_2,"
    "Procedure\n"
    "S1,E1,RXX,54,1,1,11,100,100,I210,J189,K402;K401;Y751\n"
    "S1,E2,RXX,54,1,1,11,100,100,J189,,\n"
    "S2,E1,RXX,25,1,1,11,100,100,E119,,K402\n";

// A zero byte in a cell would end the value where it stands: the row is
// not grouped, and says why, in CSV and in rows from memory alike.
TEST_F(Zeb, AZeroByteInACellIsARowError) {
  TempDir dir;
  std::string csv = kCleanCsv;
  csv.replace(csv.find("E119"), 4,
              std::string("E1\0"
                          "9",
                          4));
  WriteFile(dir.path() + "in.csv", csv);
  const Result result = RunZeb({"group", dir.path() + "in.csv", "--tables", Tables(), "-q"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> rows = Lines(result.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[3].find("the cell Diagnosis_1 holds a zero byte"), std::string::npos) << rows[3];
  SchemaInfo schema;
  ASSERT_TRUE(ParseSchema(Plugin().Schema(), &schema).ok());
  RowOptions options;
  options.mode = "APC";
  RowMapping mapping;
  const Status built = RowMapping::Build(schema, {"SpellId", "Id", "Diagnosis"}, options, &mapping);
  ASSERT_TRUE(built.ok()) << built.message();
  EXPECT_EQ(mapping.RowProblem({"S1",
                                std::string_view("E\0"
                                                 "1",
                                                 3),
                                "I210"}),
            "the cell Id holds a zero byte");
  EXPECT_EQ(mapping.RowProblem({"S1", "E1", "I210"}), "");
}

TEST_F(Zeb, CsvExtractsAsAnalystsHaveThem) {
  TempDir dir;
  WriteFile(dir.path() + "clean.csv", kCleanCsv);
  const Result clean = RunZeb({"group", dir.path() + "clean.csv", "--tables", Tables(), "-q"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(Lines(clean.out).size(), 4u);
  EXPECT_NE(clean.out.find("S1,E1,true,A01,10,true,"), std::string::npos) << clean.out;
  // S2's episode is grouped without a service line, and counted so.
  EXPECT_NE(clean.out.find("S2,E1,true,,,true,,,,\n"), std::string::npos) << clean.out;
  const Result counted =
      RunZeb({"group", dir.path() + "clean.csv", "--tables", Tables(), "-o",
              dir.path() + "clean.out.csv", "--summary", dir.path() + "clean.json"});
  ASSERT_EQ(counted.status, 0) << counted.err;
  EXPECT_NE(counted.err.find("grouped episodes without a service line: 1\n"), std::string::npos)
      << counted.err;
  rapidjson::Document cleanSummary;
  cleanSummary.Parse(ReadFile(dir.path() + "clean.json").c_str());
  EXPECT_EQ(cleanSummary["EpisodesWithoutServiceLine"].GetUint64(), 1u);

  // Other separators, codes in lower case with spaces around them as
  // fixed-width exports give, a byte order mark: the same grouping.
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"semicolons",
       "\xEF\xBB\xBFSpellId;Id;PROCODET;Age;SEX;CLASSPAT;ADMIMETH;MAINSPEF;TRETSPEF;Diagnosis_1;"
       "Diagnosis_2;Procedure\n"
       "S1;E1;RXX;54;1;1;11;100;100;I210;J189;\"K402;K401;Y751\"\n"
       "S1;E2;RXX;54;1;1;11;100;100;J189;;\n"
       "S2;E1;RXX;25;1;1;11;100;100;E119;;K402\n",
       {}},
      {"tabs given",
       "SpellId\tId\tPROCODET\tAge\tSEX\tCLASSPAT\tADMIMETH\tMAINSPEF\tTRETSPEF\tDiagnosis_"
       "1\tDiagnosis_2\tProcedure\n"
       "S1\tE1\tRXX\t54\t1\t1\t11\t100\t100\tI210\tJ189\tK402;K401;Y751\n"
       "S1\tE2\tRXX\t54\t1\t1\t11\t100\t100\tJ189\t\t\n"
       "S2\tE1\tRXX\t25\t1\t1\t11\t100\t100\tE119\t\tK402\n",
       {"--delimiter", "tab"}},
      {"spaces and lower case",
       "SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis_1,Diagnosis_2,"
       "Procedure\n"
       "S1 ,E1,RXX ,54,1,1,11,100,100,i210 ,J189,k402; K401 ;y751\n"
       "S1,E2 ,RXX,54,1,1,11,100,100,  j189,   ,\n"
       "S2,E1,RXX,25,1 ,1,11,100,100,E119,,K402\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.path() + "in.csv", c.text);
    std::vector<std::string> args = {"group", dir.path() + "in.csv", "--tables", Tables(), "-q"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result result = RunZeb(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, clean.out);
  }
  // Written as it stands, the lower-case codes fail validation as before.
  Result result = RunZeb({"group", dir.path() + "in.csv", "--tables", Tables(), "-q",
                          "--as-written", "--summary", dir.path() + "summary.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("is invalid [i210 ]"), std::string::npos) << result.out;
  rapidjson::Document summary;
  summary.Parse(ReadFile(dir.path() + "summary.json").c_str());
  EXPECT_EQ(summary["ValuesTrimmed"].GetUint64(), 0u);
  result = RunZeb({"group", dir.path() + "in.csv", "--tables", Tables(), "-q", "--summary",
                   dir.path() + "summary.json"});
  summary.Parse(ReadFile(dir.path() + "summary.json").c_str());
  EXPECT_EQ(summary["ValuesTrimmed"].GetUint64(), 7u);  // the blank Diagnosis_2 of E2 is not sent
  EXPECT_EQ(summary["ValuesUppercased"].GetUint64(), 4u);

  // A separator given wrong: one column that plainly holds others.
  WriteFile(dir.path() + "semi.csv", cases[0].text);
  result = RunZeb({"group", dir.path() + "semi.csv", "--delimiter", ",", "--tables", Tables()});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(
                "the header has one column, separated by ',', but holds ';': give --delimiter ;"),
            std::string::npos)
      << result.err;
}

// Splits text at each separator (no quoting: the fixtures' own tables).
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1) {
    parts.push_back(text.substr(begin, end - begin));
  }
  parts.push_back(text.substr(begin));
  return parts;
}

// tests/fixtures/column_names.csv: a field's column written another way (or
// two columns for it), with a column map, read as the field, with the
// reading named (or nothing said), or refused. python/tests runs the same
// table through group_frame.
TEST_F(Zeb, ColumnNamesAsPeopleWriteThemAndColumnMaps) {
  const std::vector<std::string> fields = {"SpellId",  "Id",         "PROCODET", "Age",
                                           "SEX",      "CLASSPAT",   "ADMIMETH", "MAINSPEF",
                                           "TRETSPEF", "Diagnosis_1"};
  const std::vector<std::string> values = {"S1", "E1", "RXX", "54",  "1",
                                           "1",  "11", "100", "100", "I210"};
  std::vector<std::string> rows = Lines(ReadFile(FixturePath("column_names.csv")));
  ASSERT_GT(rows.size(), 1u);
  rows.erase(rows.begin());
  TempDir dir;
  for (const std::string& row : rows) {
    const std::vector<std::string> c = SplitAt(row, ',');
    ASSERT_EQ(c.size(), 4u) << row;
    const std::string& field = c[1];
    std::string header;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
      for (const std::string& name :
           fields[i] == field ? SplitAt(c[0], '|') : std::vector<std::string>{fields[i]}) {
        header += (header.empty() ? "" : ",") + name;
        line += (line.empty() ? "" : ",") + values[i];
      }
    }
    WriteFile(dir.path() + "in.csv", header + "\n" + line + "\n");
    std::vector<std::string> args = {"group", dir.path() + "in.csv", "--tables", Tables(),
                                     "-o",    dir.path() + "out.csv"};
    if (!c[2].empty()) {
      for (const std::string& entry : SplitAt(c[2], '|'))
        args.insert(args.end(), {"--rename", entry});
    }
    const Result result = RunZeb(args);
    const std::string& expected = c[3];
    if (StartsWith(expected, "error: ")) {
      EXPECT_EQ(result.status, 2) << row << "\n" << result.err;
      EXPECT_NE(result.err.find(expected.substr(7)), std::string::npos) << row << "\n"
                                                                        << result.err;
      continue;
    }
    ASSERT_EQ(result.status, 0) << row << "\n" << result.err;
    if (expected.empty()) {
      EXPECT_EQ(result.err.find("reading "), std::string::npos) << row << "\n" << result.err;
    } else {
      EXPECT_NE(result.err.find("in.csv: " + expected + "\n"), std::string::npos) << row << "\n"
                                                                                  << result.err;
    }
    EXPECT_EQ(result.err.find("does not read"), std::string::npos) << row << "\n" << result.err;
    // Read as the field: the ids come out as given, a field is not blank.
    const std::vector<std::string> out = Lines(ReadFile(dir.path() + "out.csv"));
    ASSERT_EQ(out.size(), 2u) << row;
    EXPECT_TRUE(StartsWith(out[1], "S1,E1,")) << row << "\n" << out[1];
    const std::string base = field.substr(0, field.find('_'));
    EXPECT_EQ(out[1].find(base + ": is blank"), std::string::npos) << row << "\n" << out[1];
  }
}

// Every episode failing on a field no column is read as: the run completes
// (its output is in place) and ends with status 4, naming the field, the
// columns not read and the way to name them; the summary says first that
// most episodes failed for one reason.
// text in UTF-16 (LE or BE) with its byte order mark, as Windows saves
// "Unicode text".
std::string Utf16(const std::string& text, bool little) {
  iconv_t converter = iconv_open(little ? "UTF-16LE" : "UTF-16BE", "UTF-8");
  std::string out(little ? "\xFF\xFE" : "\xFE\xFF");
  std::string in = text;
  char* from = in.data();
  size_t fromLeft = in.size();
  std::string buffer(in.size() * 4 + 4, '\0');
  char* to = buffer.data();
  size_t toLeft = buffer.size();
  iconv(converter, &from, &fromLeft, &to, &toLeft);
  iconv_close(converter);
  return out + buffer.substr(0, buffer.size() - toLeft);
}

// Excel's first line "sep=;" and UTF-16 files are read as the same rows in
// UTF-8: the same output, kept columns' text included, by zeb group and zeb
// explain, and the same starting map by zeb columns.
TEST_F(Zeb, ExcelsSepLineAndUtf16TextAreReadAsTheSameRows) {
  TempDir dir;
  const std::string rows =
      "SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis_1,Ward\n"
      "S1,E1,RXX,54,1,1,11,100,100,I210,Salle \xC3\xA9t\xC3\xA9\n"
      "S2,E1,RXX,54,1,1,11,100,100,I210,W2\n";
  auto semicolons = [](std::string text) {
    std::replace(text.begin(), text.end(), ',', ';');
    return text;
  };
  WriteFile(dir.path() + "plain.csv", rows);
  const Result plain =
      RunZeb({"group", dir.path() + "plain.csv", "--tables", Tables(), "-q", "--keep", "Ward"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Result plainMap = RunZeb({"columns", dir.path() + "plain.csv", "--tables", Tables()});
  ASSERT_EQ(plainMap.status, 0) << plainMap.err;
  const std::pair<std::string, std::string> shapes[] = {
      {"sep.csv", "sep=;\r\n" + semicolons(rows)},
      {"sep-comma.csv", "SEP=,\n" + rows},
      {"utf16le.csv", Utf16(rows, true)},
      {"utf16be.csv", Utf16(rows, false)},
      {"utf16-sep.csv", Utf16("sep=;\r\n" + semicolons(rows), true)},
  };
  for (const auto& [name, text] : shapes) {
    WriteFile(dir.path() + name, text);
    Result result =
        RunZeb({"group", dir.path() + name, "--tables", Tables(), "-q", "--keep", "Ward"});
    EXPECT_EQ(result.status, 0) << name << "\n" << result.err;
    EXPECT_EQ(result.err, "zeb group: " + dir.path() + name +
                              ": columns that APC does not read: Ward (kept)\n");
    EXPECT_EQ(result.out, plain.out) << name;
    result =
        RunZeb({"explain", "--spell", "S2", dir.path() + name, "--tables", Tables(), "--json"});
    EXPECT_EQ(result.status, 0) << name << "\n" << result.err;
    EXPECT_NE(result.out.find("\"Id\": \"S2\""), std::string::npos) << name << "\n"
                                                                    << result.out.substr(0, 300);
    // zeb columns reads the header as zeb group does.
    result = RunZeb({"columns", dir.path() + name, "--tables", Tables()});
    EXPECT_EQ(result.status, 0) << name << "\n" << result.err;
    EXPECT_EQ(result.out, plainMap.out) << name;
  }
  // A kept column's bytes pass as they stand, whatever their encoding
  // (Latin-1 here); the same byte in a field the mode reads is the row's
  // error.
  std::string latin = rows;
  latin.replace(latin.find("\xC3\xA9t\xC3\xA9"), 5, "\xE9t\xE9");
  latin.replace(latin.find("S2,E1,RXX"), 9, "S2,E\xE9,RXX");
  WriteFile(dir.path() + "latin1.csv", latin);
  const Result result =
      RunZeb({"group", dir.path() + "latin1.csv", "--tables", Tables(), "-q", "--keep", "Ward"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> out = Lines(result.out);
  ASSERT_EQ(out.size(), 3u) << result.out;
  EXPECT_TRUE(EndsWith(out[1], ",Salle \xE9t\xE9")) << out[1];
  EXPECT_TRUE(
      EndsWith(out[2], ",INPUT: line 3: the cell of Id is not UTF-8 text (byte 0xE9 at 2),W2"))
      << out[2];
}

// zeb columns prints a starting map; filled in, zeb group --columns reads
// the file by it.
TEST_F(Zeb, AStartingColumnMapFilledInAndUsed) {
  TempDir dir;
  WriteFile(dir.path() + "in.csv",
            "spell_id;episode;provider;age;SEX;CLASSPAT;ADMIMETH;MAINSPEF;TRETSPEF;diag_01;Ward\n"
            "S1;E1;RXX;54;1;1;11;100;100;I210;W1\n");
  Result result = RunZeb({"columns", dir.path() + "in.csv", "--tables", Tables()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "column,field,likely\nspell_id,SpellId,\nepisode,,\nprovider,,\nage,Age,\nSEX,SEX,\n"
            "CLASSPAT,CLASSPAT,\nADMIMETH,ADMIMETH,\nMAINSPEF,MAINSPEF,\nTRETSPEF,TRETSPEF,\n"
            "diag_01,,Diagnosis_1\nWard,,\n");
  WriteFile(dir.path() + "map.csv",
            "column,field\nepisode,Id\nprovider,PROCODET\ndiag_01,Diagnosis_1\nWard,\n");
  result = RunZeb({"group", dir.path() + "in.csv", "--tables", Tables(), "--columns",
                   dir.path() + "map.csv", "-q"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "zeb group: " + dir.path() +
                "in.csv: reading spell_id as SpellId, age as Age\n"
                "zeb group: " +
                dir.path() +
                "in.csv: columns that APC does not read: Ward "
                "(--keep carries columns to the output; --strict-columns refuses them)\n");
  EXPECT_TRUE(StartsWith(Lines(result.out)[1], "S1,E1,")) << result.out;
  // zeb explain reads the file by the same map.
  result = RunZeb({"explain", "--spell", "S1", dir.path() + "in.csv", "--tables", Tables(),
                   "--json", "--columns", dir.path() + "map.csv", "--rename", "Ward=Ward_x"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--rename Ward=Ward_x: APC has no field Ward_x"), std::string::npos)
      << result.err;
  result = RunZeb({"explain", "--spell", "S1", dir.path() + "in.csv", "--tables", Tables(),
                   "--json", "--columns", dir.path() + "map.csv"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.find("is blank"), std::string::npos) << result.out;
  // A map of a column the file lacks, or to a field the mode lacks.
  WriteFile(dir.path() + "bad.csv", "episode,Id\nward_no,Ward\n");
  result = RunZeb(
      {"group", dir.path() + "in.csv", "--tables", Tables(), "--columns", dir.path() + "bad.csv"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("bad.csv line 2 (ward_no): the header has no such column"),
            std::string::npos)
      << result.err;
  WriteFile(dir.path() + "bad.csv", "Ward,Ward\n");
  result = RunZeb(
      {"group", dir.path() + "in.csv", "--tables", Tables(), "--columns", dir.path() + "bad.csv"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("bad.csv line 1 (Ward): APC has no field Ward"), std::string::npos)
      << result.err;
}

TEST_F(Zeb, ARunThatGroupsNothingBecauseOfItsColumnsIsNoSuccess) {
  TempDir dir;
  std::string text =
      "SpellId,Id,PROCODET,Years,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis_1\n";
  for (int i = 0; i < 20; ++i) text += "S" + std::to_string(i) + ",E1,RXX,54,1,1,11,100,100,I210\n";
  WriteFile(dir.path() + "in.csv", text);
  Result result = RunZeb({"group", dir.path() + "in.csv", "--tables", Tables(), "-o",
                          dir.path() + "out.csv", "--report", dir.path() + "r.html"});
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_TRUE(Exists(dir.path() + "out.csv"));
  // The report says so first too, and names the column not read.
  const std::string html = ReadFile(dir.path() + "r.html");
  EXPECT_LT(html.find("<p class=\"warning\" id=\"main-failure\">Most episodes failed for one "
                      "reason: 20 of 20 (100.0%) have \"Age: is blank\".</p>"),
            html.find("id=\"run\""));
  EXPECT_NE(html.find("<th>Columns not read</th><td>Years"), std::string::npos);
  EXPECT_NE(result.err.find("in.csv in "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(
                "\n  most episodes failed for one reason: 20 of 20 (100%) have \"Age: is blank\"\n"
                "  spells:   20 read"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(
      EndsWith(result.err,
               "zeb group: no episode of " + dir.path() +
                   "in.csv was grouped: every one has \"Age: is blank\", and no column is read "
                   "as Age (columns not read: Years): name the column of each field with --rename "
                   "COLUMN=FIELD or --columns FILE (zeb columns " +
                   dir.path() + "in.csv prints a starting map)\n"))
      << result.err;
  // Named, it groups.
  result = RunZeb({"group", dir.path() + "in.csv", "--tables", Tables(), "-o",
                   dir.path() + "out.csv", "-q", "--rename", "Years=Age"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

// Three or more positions of one list are said as one range in the report,
// as on the terminal; the summary keeps every column, and a merged summary's
// report says them as the run's does.
TEST_F(Zeb, TheReportSaysAListsPositionsReadAsOneRange) {
  TempDir dir;
  WriteFile(dir.path() + "in.csv",
            "spell_id,Id,PROCODET,AGE,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,DIAGNOSIS_01,"
            "DIAGNOSIS_02,DIAGNOSIS_03,Procedure_1\n"
            "S1,E1,RXX,54,1,1,11,100,100,I210,J189,K402,\n");
  const Result result =
      RunZeb({"group", dir.path() + "in.csv", "--tables", Tables(), "-o", dir.path() + "out.csv",
              "--summary", dir.path() + "s.json", "--report", dir.path() + "r.html"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string shown =
      "spell_id as SpellId, AGE as Age, DIAGNOSIS_01..DIAGNOSIS_03 as Diagnosis_1..Diagnosis_3";
  EXPECT_NE(result.err.find("in.csv: reading " + shown + "\n"), std::string::npos) << result.err;
  const std::string row = "<th>Columns read by the name they match</th><td>" + shown + "</td>";
  EXPECT_NE(ReadFile(dir.path() + "r.html").find(row), std::string::npos);
  rapidjson::Document summary;
  summary.Parse(ReadFile(dir.path() + "s.json").c_str());
  ASSERT_TRUE(summary.IsObject());
  ASSERT_EQ(summary["ColumnsReadAs"].Size(), 5u);
  EXPECT_STREQ(summary["ColumnsReadAs"][3].GetString(), "DIAGNOSIS_02 as Diagnosis_2");
  ASSERT_EQ(RunZeb({"summary", "merge", dir.path() + "s.json", dir.path() + "s.json", "-o",
                    dir.path() + "m.json"})
                .status,
            0);
  ASSERT_EQ(RunZeb({"report", dir.path() + "m.json", "-o", dir.path() + "m.html"}).status, 0);
  EXPECT_NE(ReadFile(dir.path() + "m.html").find(row), std::string::npos);
}

TEST_F(Zeb, ColumnsNotReadSpellsOutOfOrderAndTheModeThatFits) {
  TempDir dir;
  WriteFile(dir.path() + "in.csv",
            "PatientNo,SpellId,Id,PROCODET,AGE,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diag1,"
            "Diagnosis,Ward\n"
            "P1,S1,E1,RXX,54,1,1,11,100,100,I210,I210,W1\n"
            "P2,S2,E1,RXX,54,1,1,11,100,100,I210,I210,\"W,2\"\n"
            "P1,S1,E2,RXX,54,1,1,11,100,100,I210,I210,W3\n");
  Result result =
      RunZeb({"group", dir.path() + "in.csv", "--tables", Tables(), "--keep", "PatientNo,Ward",
              "-o", dir.path() + "out.csv", "--summary", dir.path() + "summary.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Reported once at the start, with the names they were likely meant to be;
  // a name that matches a field as people write it is read as that field.
  EXPECT_NE(result.err.find("in.csv: reading AGE as Age\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("columns that APC does not read: PatientNo (kept), "
                            "Diag1 (did you mean Diagnosis_1?), Ward (kept)"),
            std::string::npos)
      << result.err;
  EXPECT_NE(
      result.err.find("1 spell of " + dir.path() + "in.csv comes back after other spells (S1)"),
      std::string::npos)
      << result.err;
  const std::vector<std::string> out = Lines(ReadFile(dir.path() + "out.csv"));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(EndsWith(out[0], ",ServiceLine,Errors,PatientNo,Ward")) << out[0];
  EXPECT_TRUE(EndsWith(out[2], ",P2,\"W,2\"")) << out[2];
  rapidjson::Document summary;
  summary.Parse(ReadFile(dir.path() + "summary.json").c_str());
  EXPECT_EQ(summary["SpellsOutOfOrder"].GetUint64(), 1u);
  EXPECT_EQ(summary["Spells"]["Read"].GetUint64(), 3u);
  EXPECT_EQ(summary["UnreadColumns"].Size(), 3u);
  EXPECT_STREQ(summary["UnreadColumns"][0].GetString(), "PatientNo (kept)");
  EXPECT_STREQ(summary["UnreadColumns"][1].GetString(), "Diag1 (did you mean Diagnosis_1?)");
  ASSERT_TRUE(summary.HasMember("ColumnsReadAs"));
  EXPECT_STREQ(summary["ColumnsReadAs"][0].GetString(), "AGE as Age");

  // --strict-columns refuses what is not kept, before any output.
  result = RunZeb({"group", dir.path() + "in.csv", "--tables", Tables(), "--strict-columns",
                   "--keep", "PatientNo,Ward", "-o", dir.path() + "strict.csv"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(
                "(--strict-columns): Diag1 (did you mean Diagnosis_1?); columns not named exactly "
                "(--strict-columns): AGE as Age"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(Exists(dir.path() + "strict.csv"));
  EXPECT_TRUE(FilesStartingWith(dir.path(), "strict.csv").empty());
  // zeb explain reads the header as zeb group does and says the same of it.
  result = RunZeb({"explain", "--spell", "S2", dir.path() + "in.csv", "--tables", Tables()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(StartsWith(result.err, "zeb explain: " + dir.path() +
                                         "in.csv: reading AGE as Age\nzeb explain: " + dir.path() +
                                         "in.csv: columns that APC does not read: PatientNo, "
                                         "Diag1 (did you mean Diagnosis_1?), Ward\n"))
      << result.err;

  // A NAC file without --mode: a hint; the mode in any case.
  WriteFile(dir.path() + "nac.csv",
            "SpellId,Id,PROCODET,Age,SEX,ATTENDED,REFSOURC,MAINSPEF,TRETSPEF,Diagnosis\n"
            "C1,E1,RXX,25,2,5,05,300,300,I210;J189\n");
  // Grouped as APC, no episode is: that is no success.
  result = RunZeb({"group", dir.path() + "nac.csv", "--tables", Tables(), "-q"});
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_NE(
      result.err.find(
          "has the columns of NAC (ATTENDED, REFSOURC), which APC does not read: give --mode NAC"),
      std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("zeb group: no episode of " + dir.path() +
                            "nac.csv was grouped: every one has \""),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(
                "\", and its columns are those of NAC: give --mode NAC if it holds NAC activity\n"),
            std::string::npos)
      << result.err;
  result = RunZeb({"explain", dir.path() + "nac.csv", "--tables", Tables()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(
      result.err.find("zeb explain: warning: " + dir.path() + "nac.csv has the columns of NAC"),
      std::string::npos)
      << result.err;
  result = RunZeb({"explain", dir.path() + "nac.csv", "--tables", Tables(), "--mode", "NAC"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  result = RunZeb({"group", dir.path() + "nac.csv", "--tables", Tables(), "-q", "--mode", "nac"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Lines(result.out)[1], "C1,E1,true,true,B01,NCB30,");
}

// A year as monthly files: each file's header is read on its own (its own
// column order, separator, byte order mark, sep= line and spellings), and
// the run's output is that of one file of the same rows; the summary adds a
// table by file beside the totals, which one-file runs do not have.
TEST_F(Zeb, SeveralFilesGroupAsOneFileOfTheSameRows) {
  const std::vector<std::string> rows = {
      "S1,E1,RXX,54,1,1,11,100,100,I210,J189,K402", "S1,E2,RXX,54,3,1,11,100,100,J189,,",
      "S2,E1,RXX,60,1,1,11,100,100,I210,,",         "S3,E1,RXX,54,9,1,11,100,100,I210,J189,K402",
      "S4,E1,P,25,1,1,11,100,100,E119,,K402",       "S5,E1,RXX,70,2,1,11,100,100,J189,I210,",
      "S5,E2,RXX,70,2,1,11,100,100,I210,,K401"};
  const std::string header =
      "SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis_1,Diagnosis_2,"
      "Procedure_1";
  // The cells of a row in the order of `order` (indexes into the header),
  // joined with separator.
  const auto reordered = [](const std::string& row, const std::vector<int>& order, char separator) {
    const std::vector<std::string> cells = SplitAt(row, ',');
    std::string text;
    for (size_t i = 0; i < order.size(); ++i)
      text += (i ? std::string(1, separator) : "") + cells[order[i]];
    return text;
  };
  TempDir dir;
  std::string whole = header + "\n";
  for (const std::string& row : rows) whole += row + "\n";
  WriteFile(dir.path() + "year.csv", whole);
  // April as the year is; May reversed, semicolon-separated, with a byte
  // order mark and CRLF; June after Excel's sep= line, named as a database
  // names its columns.
  WriteFile(dir.path() + "apr.csv",
            header + "\n" + rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n");
  const std::vector<int> reversed = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  WriteFile(dir.path() + "may.csv", "\xEF\xBB\xBF" + reordered(header, reversed, ';') + "\r\n" +
                                        reordered(rows[3], reversed, ';') + "\r\n" +
                                        reordered(rows[4], reversed, ';') + "\r\n");
  const std::vector<int> shuffled = {1, 0, 4, 3, 2, 5, 6, 7, 8, 11, 9, 10};
  std::string june = "sep=|\n" +
                     reordered(
                         "spell_id,ID,procodet,AGE,Sex,classpat,admimeth,mainspef,tretspef,"
                         "DIAGNOSIS_01,diagnosis 2,PROCEDURE_1",
                         shuffled, '|') +
                     "\n";
  for (size_t i = 5; i < rows.size(); ++i) june += reordered(rows[i], shuffled, '|') + "\n";
  WriteFile(dir.path() + "jun.csv", june);

  const Result one = RunZeb({"group", dir.path() + "year.csv", "--tables", Tables(), "-o",
                             dir.path() + "one.csv", "--summary", dir.path() + "one.json"});
  ASSERT_EQ(one.status, 0) << one.err;
  const Result three =
      RunZeb({"group", dir.path() + "apr.csv", dir.path() + "may.csv", dir.path() + "jun.csv",
              "--tables", Tables(), "-o", dir.path() + "three.csv", "--summary",
              dir.path() + "three.json", "--report", dir.path() + "three.html", "-j", "3"});
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(ReadFile(dir.path() + "three.csv"), ReadFile(dir.path() + "one.csv"));
  // June's spellings are read as the fields they match, and said so, naming it.
  EXPECT_NE(three.err.find("zeb group: " + dir.path() +
                           "jun.csv: reading ID as Id, spell_id as "
                           "SpellId, Sex as SEX"),
            std::string::npos)
      << three.err;

  rapidjson::Document summary;
  summary.Parse(ReadFile(dir.path() + "three.json").c_str());
  ASSERT_TRUE(summary.IsObject());
  rapidjson::Document single;
  single.Parse(ReadFile(dir.path() + "one.json").c_str());
  EXPECT_FALSE(single.HasMember("Files"));
  for (const char* counts : {"Spells", "Episodes"}) {
    for (const char* count : {"Read", "Grouped", "Failed"})
      EXPECT_EQ(summary[counts][count].GetUint64(), single[counts][count].GetUint64()) << counts;
  }
  EXPECT_STREQ(summary["Input"].GetString(), "3 files");
  ASSERT_TRUE(summary.HasMember("Files"));
  const rapidjson::Value& files = summary["Files"];
  ASSERT_EQ(files.Size(), 3u);
  struct Expected {
    const char* file;
    uint64_t rows, spells, grouped, failed;
  };
  // April's S1 E2 has SEX 3 and S2 an age the tables refuse, May's S3 SEX 9.
  const Expected expected[] = {
      {"apr.csv", 3, 2, 1, 2}, {"may.csv", 2, 2, 1, 1}, {"jun.csv", 2, 1, 2, 0}};
  uint64_t errors = 0;
  for (rapidjson::SizeType i = 0; i < 3; ++i) {
    const rapidjson::Value& file = files[i];
    EXPECT_EQ(file["File"].GetString(), dir.path() + expected[i].file);
    EXPECT_EQ(file["Rows"].GetUint64(), expected[i].rows) << i;
    EXPECT_EQ(file["Spells"].GetUint64(), expected[i].spells) << i;
    EXPECT_EQ(file["Episodes"]["Grouped"].GetUint64(), expected[i].grouped) << i;
    EXPECT_EQ(file["Episodes"]["Failed"].GetUint64(), expected[i].failed) << i;
    errors += file["Errors"].GetUint64();
  }
  uint64_t counted = 0;
  for (const rapidjson::Value& error : summary["Errors"].GetArray())
    counted += error["Count"].GetUint64();
  EXPECT_EQ(errors, counted);
  EXPECT_GT(files[1]["Errors"].GetUint64(), 0u);
  // The same table in the text summary, and none for one file.
  EXPECT_NE(three.err.find("  by file (episodes grouped and failed):\n"), std::string::npos);
  EXPECT_NE(three.err.find("  " + dir.path() + "may.csv"), std::string::npos) << three.err;
  EXPECT_EQ(one.err.find("by file"), std::string::npos) << one.err;
  // And in the report.
  const std::string report = ReadFile(dir.path() + "three.html");
  EXPECT_NE(report.find("id=\"files-table\""), std::string::npos);
  EXPECT_NE(report.find("<tr><td>" + dir.path() + "may.csv</td><td class=\"n\">2</td>"),
            std::string::npos);
}

// What crosses a file boundary: a SpellId that goes on in the next file is
// a spell that comes back; a --keep column one file lacks is empty there
// and named; a line is named with its file; a file of the other mode, or a
// kept column no file has, refuses the run before any output.
TEST_F(Zeb, SeveralFilesKeepEachSpellAndColumnToItsOwnFile) {
  TempDir dir;
  const std::string path = dir.path();
  WriteFile(path + "a.csv",
            "PatientNo,SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis\n"
            "P1,S1,E1,RXX,54,1,1,11,100,100,I210\n"
            "P2,S2,E1,RXX,54,1,1,11,100,100,I210\n");
  WriteFile(path + "b.csv",
            "SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis\n"
            "S2,E2,RXX,54,1,1,11,100,100,I210\n"
            "S3,E1,RXX\n");
  Result result = RunZeb({"group", path + "a.csv", path + "b.csv", "--tables", Tables(), "--keep",
                          "PatientNo", "--summary", path + "summary.json", "-j", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("zeb group: warning: " + path + "b.csv has no column PatientNo " +
                            "(--keep): it is empty in the rows of " + path + "b.csv\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("1 spell of 2 files comes back after other spells (S2)"),
            std::string::npos)
      << result.err;
  const std::vector<std::string> out = Lines(result.out);
  ASSERT_EQ(out.size(), 5u) << result.out;
  EXPECT_TRUE(EndsWith(out[0], ",Errors,PatientNo")) << out[0];
  EXPECT_TRUE(StartsWith(out[2], "S2,E1,true,")) << out[2];
  EXPECT_TRUE(EndsWith(out[2], ",P2")) << out[2];
  // Each part of S2 is a spell of its own file, and b.csv's rows keep no patient.
  EXPECT_TRUE(StartsWith(out[3], "S2,E2,true,")) << out[3];
  EXPECT_TRUE(EndsWith(out[3], ",")) << out[3];
  EXPECT_NE(out[4].find("INPUT: " + path + "b.csv line 3: 3 cells where the header has 10"),
            std::string::npos)
      << out[4];
  rapidjson::Document summary;
  summary.Parse(ReadFile(path + "summary.json").c_str());
  EXPECT_EQ(summary["SpellsOutOfOrder"].GetUint64(), 1u);
  EXPECT_STREQ(summary["OutOfOrderSpellIds"][0].GetString(), "S2");
  // The record of an error is found by its file and line (the unreadable
  // row's own line, in the spell open, which begins on line 2).
  const rapidjson::Value& example = summary["Errors"][0]["Examples"][0];
  EXPECT_EQ(example["File"].GetString(), path + "b.csv");
  EXPECT_EQ(example["Line"].GetInt64(), 3);

  // The progress line names the file being written, and its place.
  result = RunZeb({"group", path + "a.csv", path + "b.csv", "--tables", Tables(), "--progress",
                   "-j", "1", "-o", path + "progress.csv"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find(", " + path + "a.csv (1 of 2)"), std::string::npos) << result.err;

  // A header that an earlier file has is not said of again.
  WriteFile(path + "a2.csv",
            "PatientNo,SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis\n"
            "P9,S9,E1,RXX,54,1,1,11,100,100,I210\n");
  result = RunZeb({"group", path + "a.csv", path + "a2.csv", "--tables", Tables(), "-q"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "zeb group: " + path + "a.csv: columns that APC does not read: PatientNo " +
                "(--keep carries columns to the output; --strict-columns refuses them)\n")
      << result.err;

  // Refused before any output, naming the file: another mode's columns,
  // or a kept column that no file has.
  WriteFile(path + "nac.csv",
            "SpellId,Id,PROCODET,Age,SEX,ATTENDED,REFSOURC,MAINSPEF,TRETSPEF,Diagnosis\n"
            "C1,E1,RXX,25,2,5,05,300,300,I210;J189\n");
  result = RunZeb(
      {"group", path + "a.csv", path + "nac.csv", "--tables", Tables(), "-o", path + "mixed.csv"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("zeb group: " + path + "nac.csv has the columns of NAC (ATTENDED, " +
                            "REFSOURC), which APC does not read: give --mode NAC if it holds NAC " +
                            "activity; one run groups all its files in one mode"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(FilesStartingWith(path, "mixed.csv").empty());
  result = RunZeb({"group", path + "a.csv", path + "b.csv", "--tables", Tables(), "--keep", "Ward",
                   "-o", path + "ward.csv"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("zeb group: --keep Ward: no input has such a column"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(FilesStartingWith(path, "ward.csv").empty());
  // One map for files named in different ways: a month from another
  // system among the others is read through it, the others by their own
  // names; a map's column that no file has is refused.
  WriteFile(path + "db.csv",
            "spell_id,episode,provider,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,diag_01\n"
            "S7,E1,RXX,54,1,1,11,100,100,I210\n");
  // Without the map that month groups nothing: said, naming it and what
  // its columns lack, though the run completes with the other files.
  result = RunZeb({"group", path + "a.csv", path + "db.csv", "--tables", Tables(), "-q", "-o",
                   path + "unmapped.csv"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("zeb group: warning: no episode of " + path +
                            "db.csv was grouped (1 failed), and none of its columns is read as "
                            "Diagnosis, Id, PROCODET, as other files' are: name them with "
                            "--rename COLUMN=FIELD or --columns FILE (zeb columns " +
                            path + "db.csv prints a starting map)\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("no episode of " + path + "a.csv"), std::string::npos) << result.err;
  // So it is when no file's episode grouped, the other's for their values.
  WriteFile(path + "blank.csv",
            "SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis\n"
            "S8,E1,,54,1,1,11,100,100,I210\n");
  result = RunZeb({"group", path + "blank.csv", path + "db.csv", "--tables", Tables(), "-q", "-o",
                   path + "unmapped.csv"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("zeb group: warning: no episode of " + path +
                            "blank.csv was grouped (1 failed): the errors are in its rows of the "
                            "output\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("no episode of " + path + "db.csv was grouped (1 failed), and none"),
            std::string::npos)
      << result.err;
  WriteFile(path + "map.csv", "column,field\nepisode,Id\nprovider,PROCODET\ndiag_01,Diagnosis_1\n");
  result = RunZeb({"group", path + "a.csv", path + "db.csv", "--tables", Tables(), "-q",
                   "--columns", path + "map.csv"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> mapped = Lines(result.out);
  ASSERT_EQ(mapped.size(), 4u) << result.out;
  EXPECT_TRUE(StartsWith(mapped[3], "S7,E1,true,")) << mapped[3];
  EXPECT_EQ(mapped[3].find("is blank"), std::string::npos) << mapped[3];
  result = RunZeb({"group", path + "a.csv", path + "db.csv", "--tables", Tables(), "-q", "--rename",
                   "dx_01=Diagnosis_1", "-o", path + "typo.csv"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("zeb group: --rename dx_01=Diagnosis_1: no input has such a column"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(FilesStartingWith(path, "typo.csv").empty());
  // One format per run; standard input once.
  WriteFile(path + "c.jsonl", "");
  result = RunZeb({"group", path + "a.csv", path + "c.jsonl", "--tables", Tables()});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("one run reads one format: " + path + "a.csv is CSV and " + path +
                            "c.jsonl is JSON Lines"),
            std::string::npos)
      << result.err;
  result = RunZeb({"group", "-", path + "a.csv", "-", "--tables", Tables()});
  EXPECT_EQ(result.status, 2) << result.err;
}

TEST_F(Zeb, FormatsFollowTheInputAndTheOutputsName) {
  TempDir dir;
  // CSV on standard input is recognised; JSON Lines out by the extension:
  // one response per spell, as the plug-in gives it.
  Result result =
      RunZeb({"group", "--tables", Tables(), "-q", "-o", dir.path() + "out.jsonl"}, kCleanCsv);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> responses = Lines(ReadFile(dir.path() + "out.jsonl"));
  ASSERT_EQ(responses.size(), 2u);
  const std::string episode =
      R"("PROCODET":"RXX","Age":"54","SEX":"1","CLASSPAT":"1","ADMIMETH":"11","MAINSPEF":"100","TRETSPEF":"100")";
  EXPECT_EQ(
      responses[0],
      Plugin().Process(
          R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"SpellId":"S1","Id":"E1",)" + episode +
          R"(,"Diagnosis":["I210","J189"],"Procedure":["K402","K401","Y751"]},{"SpellId":"S1","Id":"E2",)" +
          episode + R"(,"Diagnosis":["J189"]}]}})"));
  // A header that cannot be read names standard input as such.
  result = RunZeb({"group", "--tables", Tables(), "-q", "--delimiter", "tab"},
                  "SpellId;Id;Age\nS1;E1;54\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(StartsWith(result.err,
                         "zeb group: standard input: the header has one column, separated by tab"))
      << result.err;
  // And JSON Lines in, CSV out: one row per episode.
  WriteFile(dir.path() + "in.jsonl", std::string(kApcRequest) + "\n{\"Group\":\n");
  result = RunZeb(
      {"group", dir.path() + "in.jsonl", "--tables", Tables(), "-q", "--output-format", "csv"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> rows = Lines(result.out);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(
      rows[0],
      "SpellId,Id,Spell.Success,Spell.DominantNpoc,Spell.DominantServiceLine,Success,DominantNpoc,"
      "DominantServiceLine,ServiceLine,Errors");
  EXPECT_TRUE(StartsWith(rows.back(), ",,false,,,false,,,,\"INPUT: line 2: not valid JSON"))
      << rows.back();
  // --keep needs CSV out.
  result = RunZeb({"group", dir.path() + "in.jsonl", "--keep", "Ward", "--tables", Tables()});
  EXPECT_EQ(result.status, 2);
  WriteFile(dir.path() + "in.csv", kCleanCsv);
  result = RunZeb({"group", dir.path() + "in.csv", "--keep", "Ward", "-o", dir.path() + "o.jsonl",
                   "--tables", Tables()});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--keep and --keep-all need CSV output"), std::string::npos)
      << result.err;
  // explain reads a .csv as zeb group does.
  WriteFile(dir.path() + "one.csv",
            std::string(kCleanCsv).substr(0, std::string(kCleanCsv).rfind("S2,")));
  result = RunZeb({"explain", dir.path() + "one.csv", "--tables", Tables()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(responses[0]), std::string::npos) << result.out;
  // And CSV on standard input, as zeb group tells it from JSON.
  result = RunZeb({"explain", "--tables", Tables()}, ReadFile(dir.path() + "one.csv"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(responses[0]), std::string::npos) << result.out;
}

TEST_F(Zeb, OutputsArePutInPlaceOnlyWhenTheRunCompletes) {
  TempDir dir;
  WriteFile(dir.path() + "in.csv", kCleanCsv);
  WriteFile(dir.path() + "out.csv", "an earlier result\n");
  TempDir broken;
  BuildTableSet("grouping", broken.path());
  std::remove((broken.path() + "Lists.csv.enc").c_str());
  // Tables that do not load: the earlier output stays, no temporary is left.
  Result result = RunZeb(
      {"group", dir.path() + "in.csv", "-o", dir.path() + "out.csv", "--tables", broken.path()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(dir.path() + "out.csv"), "an earlier result\n");
  // A summary that cannot be written is found before the run.
  result = RunZeb({"group", dir.path() + "in.csv", "-o", dir.path() + "out.csv", "--tables",
                   Tables(), "--summary", dir.path() + "no/such/dir/summary.json"});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(
      StartsWith(result.err, "zeb group: cannot write " + dir.path() + "no/such/dir/summary.json"))
      << result.err;
  EXPECT_EQ(ReadFile(dir.path() + "out.csv"), "an earlier result\n");
  EXPECT_EQ(FilesStartingWith(dir.path(), "out.csv"), std::vector<std::string>{"out.csv"});
  // A device is written directly: a failure there keeps no file and says so.
  result = RunZeb({"group", dir.path() + "in.csv", "-o", "/dev/full", "--tables", Tables(), "-q"});
  EXPECT_EQ(result.status, 3);
  EXPECT_TRUE(StartsWith(result.err, "zeb group: stopped: the output holds no record\n"))
      << result.err;
  EXPECT_EQ(result.err.find("kept as"), std::string::npos) << result.err;
  // A run that completes replaces it.
  result = RunZeb(
      {"group", dir.path() + "in.csv", "-o", dir.path() + "out.csv", "--tables", Tables(), "-q"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Lines(ReadFile(dir.path() + "out.csv")).size(), 4u);
  EXPECT_EQ(FilesStartingWith(dir.path(), "out.csv"), std::vector<std::string>{"out.csv"});
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(Zeb, AReplacedOutputKeepsItsPermissionsAndOwner) {
  TempDir dir;
  WriteFile(dir.path() + "in.csv", kCleanCsv);
  // A new output: 0666 less the umask, as a file created in place.
  const mode_t mask = umask(022);
  Result result = RunZeb(
      {"group", dir.path() + "in.csv", "-o", dir.path() + "new.csv", "--tables", Tables(), "-q"});
  umask(mask);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ModeOf(dir.path() + "new.csv"), 0644u);
  struct Case {
    mode_t mode;
    bool elsewhere;  // owned by another user (only root can keep that)
  };
  for (const Case& c :
       {Case{0600, false}, Case{0640, false}, Case{0400, false}, Case{0604, true}}) {
    if (c.elsewhere && geteuid() != 0) continue;
    const std::string out = dir.path() + "out.csv";
    WriteFile(out, "an earlier result\n");
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    if (c.elsewhere) {
      ASSERT_EQ(chown(out.c_str(), 4321, 4322), 0);
    }
    // Also when the output is reached through a link.
    std::remove((dir.path() + "link.csv").c_str());
    ASSERT_EQ(symlink(out.c_str(), (dir.path() + "link.csv").c_str()), 0);
    result = RunZeb({"group", dir.path() + "in.csv", "-o", dir.path() + "link.csv", "--tables",
                     Tables(), "-q"});
    ASSERT_EQ(result.status, c.mode == 0400 && geteuid() != 0 ? 2 : 0)
        << std::oct << c.mode << ": " << result.err;
    if (result.status != 0) continue;
    EXPECT_EQ(Lines(ReadFile(out)).size(), 4u);
    EXPECT_EQ(ModeOf(out), c.mode) << std::oct << c.mode;
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.elsewhere ? 4321u : geteuid());
    if (c.elsewhere) {
      EXPECT_EQ(info.st_gid, 4322u);
    }
    std::remove(out.c_str());
  }
}

// A full disk part way through the output: the .partial ends on a record
// and names the last input line it holds. Needs a small file system of its
// own, which root can mount.
TEST_F(Zeb, AFullDiskKeepsAPartialThatEndsOnARecord) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempDir dir;
  const std::string disk = dir.path() + "disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  if (std::system(("mount -t tmpfs -o size=192k tmpfs " + disk + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs could be mounted";
  }
  std::string input;
  std::vector<std::string> responses;
  for (int i = 0; i < 3000; ++i) {
    const std::string request = R"({"Group":"APC","Spell":{"Id":"S)" + std::to_string(i) +
                                R"(","Episodes":[)" + Episode(0, i % 5 == 0 ? "9" : "1") + "]}}";
    input += request + "\n";
    responses.push_back(Plugin().Process(request));
  }
  WriteFile(dir.path() + "in.jsonl", input);
  for (const char* threads : {"1", "3"}) {
    const Result result = RunZeb({"group", dir.path() + "in.jsonl", "-o", disk + "/out.jsonl",
                                  "--tables", Tables(), "-q", "-j", threads});
    EXPECT_EQ(result.status, 3) << result.err;
    const std::string partial = ReadFile(disk + "/out.jsonl.partial");
    ASSERT_FALSE(partial.empty()) << result.err;
    EXPECT_EQ(partial.back(), '\n');
    const std::vector<std::string> lines = Lines(partial);
    ASSERT_LT(lines.size(), responses.size());
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], responses[i]) << "line " << i + 1;
    EXPECT_NE(
        result.err.find("through input line " + std::to_string(lines.size()) + ", is kept as"),
        std::string::npos)
        << lines.size() << " lines: " << result.err;
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    std::remove((disk + "/out.jsonl.partial").c_str());
  }
  EXPECT_EQ(std::system(("umount " + disk).c_str()), 0);
}

// Runs zeb group with input fed through a pipe: writes `first`, waits
// (bounded) until `ready` holds, sends the signal, and waits for zeb.
struct InterruptedRun {
  int termSignal = 0;  // the signal zeb died of, 0 when it exited
  // The exit status; it stays -1 when zeb died of a signal or the pipe could not be made.
  int status = -1;
  std::string err;
};

InterruptedRun RunAndInterrupt(const std::vector<std::string>& args, const std::string& first,
                               const std::function<bool()>& ready, int signal, int times = 1) {
  int toZeb[2];
  TempDir io;
  if (pipe(toZeb) != 0) return {};
  const int out = open("/dev/null", O_WRONLY);
  const int err = open((io.path() + "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  fcntl(toZeb[1], F_SETFD, FD_CLOEXEC);
  const pid_t pid = StartZeb(args, {}, toZeb[0], out, err);
  close(toZeb[0]);
  close(out);
  close(err);
  const bool written =
      write(toZeb[1], first.data(), first.size()) == static_cast<ssize_t>(first.size());
  // Bounded: up to 60 s for the first batches to be written.
  for (int i = 0; written && i < 6000 && !ready(); ++i) usleep(10000);
  for (int i = 0; i < times; ++i) kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  close(toZeb[1]);
  InterruptedRun run;
  run.termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(io.path() + "err");
  return run;
}

TEST_F(Zeb, AnInterruptedRunKeepsWhatWasWrittenAsPartial) {
  TempDir dir;
  WriteFile(dir.path() + "out.jsonl", "an earlier result\n");
  WriteFile(dir.path() + "summary.json", "{}\n");
  // 600 requests: two full batches of 256 are grouped and written while
  // zeb waits for the rest of its input.
  std::string input;
  std::string expected;
  for (int i = 0; i < 600; ++i) {
    const std::string request = R"({"Group":"APC","Spell":{"Id":"S)" + std::to_string(i) +
                                R"(","Episodes":[)" + Episode(0, i % 5 == 0 ? "9" : "1") + "]}}";
    input += request + "\n";
    if (i < 512) expected += Plugin().Process(request) + "\n";
  }
  mode_t modeWhileWritten = 0;
  const auto twoBatchesWritten = [&] {
    for (const std::string& name : FilesStartingWith(dir.path(), "out.jsonl.tmp-")) {
      modeWhileWritten = ModeOf(dir.path() + name);
      if (ReadFile(dir.path() + name).size() >= expected.size()) return true;
    }
    return false;
  };
  const InterruptedRun run = RunAndInterrupt(
      {"group", "-", "-o", dir.path() + "out.jsonl", "--summary", dir.path() + "summary.json",
       "--report", dir.path() + "report.html", "--tables", Tables(), "-j", "2"},
      input, twoBatchesWritten, SIGINT);
  EXPECT_EQ(run.termSignal, SIGINT) << run.err;
  // Readable by its owner only until it is finished.
  EXPECT_EQ(modeWhileWritten, 0600u);
  EXPECT_EQ(ReadFile(dir.path() + "out.jsonl"), "an earlier result\n");
  EXPECT_EQ(ReadFile(dir.path() + "summary.json"), "{}\n");
  ASSERT_TRUE(Exists(dir.path() + "out.jsonl.partial")) << run.err;
  EXPECT_TRUE(ReadFile(dir.path() + "out.jsonl.partial") == expected)
      << "the partial output is not the first 512";
  EXPECT_NE(run.err.find("INTERRUPTED"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("through input line 512, is kept as " + dir.path() + "out.jsonl.partial"),
            std::string::npos)
      << run.err;
  rapidjson::Document summary;
  summary.Parse(ReadFile(dir.path() + "summary.json.partial").c_str());
  ASSERT_TRUE(summary.IsObject());
  EXPECT_TRUE(summary["Interrupted"].GetBool());
  EXPECT_EQ(summary["LastInputLine"].GetInt64(), 512);
  EXPECT_EQ(summary["Spells"]["Read"].GetUint64(), 512u);
  EXPECT_TRUE(FilesStartingWith(dir.path(), "out.jsonl.tmp-").empty());
  // The report of the run so far, marked as such, next to the summary.
  EXPECT_FALSE(Exists(dir.path() + "report.html"));
  const std::string report = ReadFile(dir.path() + "report.html.partial");
  EXPECT_NE(report.find("id=\"interrupted\""), std::string::npos);
  EXPECT_NE(report.find("<tr data-label=\"Spells\" data-count=\""), std::string::npos);
  EXPECT_NE(
      run.err.find("the report of the run so far is kept as " + dir.path() + "report.html.partial"),
      std::string::npos)
      << run.err;

  // A run that completes removes what the interrupted one kept, and says so.
  const std::string path = dir.path();
  WriteFile(path + "in.jsonl", input);
  const Result whole =
      RunZeb({"group", path + "in.jsonl", "-o", path + "out.jsonl", "--summary",
              path + "summary.json", "--report", path + "report.html", "--tables", Tables(), "-q"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  for (const char* name : {"out.jsonl", "summary.json", "report.html"}) {
    EXPECT_FALSE(Exists(path + name + ".partial")) << name;
    EXPECT_NE(whole.err.find("zeb group: removed " + path + name +
                             ".partial, which an earlier run that did not complete kept\n"),
              std::string::npos)
        << whole.err;
  }
}

// A run of a file and then standard input, stopped part way: the messages
// and the summary name the input reached and its line, and the table by
// file counts what was written of each.
TEST_F(Zeb, AnInterruptedRunOfSeveralInputsNamesTheInputReached) {
  TempDir dir;
  std::string first;
  std::string expected;
  const auto request = [](const std::string& id) {
    return R"({"Group":"APC","Spell":{"Id":")" + id + R"(","Episodes":[)" + Episode(0, "1") + "]}}";
  };
  for (int i = 0; i < 10; ++i) {
    first += request("F" + std::to_string(i)) + "\n";
    expected += Plugin().Process(request("F" + std::to_string(i))) + "\n";
  }
  WriteFile(dir.path() + "first.jsonl", first);
  // 600 more on standard input: two full batches are written while zeb
  // waits for the rest.
  std::string input;
  for (int i = 0; i < 600; ++i) {
    input += request("S" + std::to_string(i)) + "\n";
    if (i < 512) expected += Plugin().Process(request("S" + std::to_string(i))) + "\n";
  }
  const auto written = [&] {
    for (const std::string& name : FilesStartingWith(dir.path(), "out.jsonl.tmp-")) {
      if (ReadFile(dir.path() + name).size() >= expected.size()) return true;
    }
    return false;
  };
  const InterruptedRun run =
      RunAndInterrupt({"group", dir.path() + "first.jsonl", "-", "-o", dir.path() + "out.jsonl",
                       "--summary", dir.path() + "summary.json", "--tables", Tables(), "-j", "2"},
                      input, written, SIGINT);
  EXPECT_EQ(run.termSignal, SIGINT) << run.err;
  EXPECT_TRUE(ReadFile(dir.path() + "out.jsonl.partial") == expected)
      << "the partial output is not the file's 10 and standard input's first 512";
  EXPECT_NE(run.err.find("through line 512 of standard input, is kept as " + dir.path() +
                         "out.jsonl.partial"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("(the counts are of the records written, up to line 512 of standard "
                         "input)"),
            std::string::npos)
      << run.err;
  rapidjson::Document summary;
  summary.Parse(ReadFile(dir.path() + "summary.json.partial").c_str());
  ASSERT_TRUE(summary.IsObject());
  EXPECT_EQ(summary["LastInputLine"].GetInt64(), 512);
  EXPECT_STREQ(summary["LastInputFile"].GetString(), "standard input");
  ASSERT_EQ(summary["Files"].Size(), 2u);
  EXPECT_EQ(summary["Files"][0]["Rows"].GetUint64(), 10u);
  EXPECT_EQ(summary["Files"][1]["Rows"].GetUint64(), 512u);
  EXPECT_EQ(summary["Spells"]["Read"].GetUint64(), 522u);
}

// Two stop signals at once: the second ends zeb at once, and no file is
// left under a temporary name.
TEST_F(Zeb, ASecondStopSignalLeavesNoTemporaryFile) {
  TempDir dir;
  std::string input;
  for (int i = 0; i < 600; ++i) {
    input += R"({"Group":"APC","Spell":{"Id":"S)" + std::to_string(i) + R"(","Episodes":[)" +
             Episode(0, "1") + "]}}\n";
  }
  // Once batches are written, every thread of the run is under way.
  const auto started = [&] {
    for (const std::string& name : FilesStartingWith(dir.path(), "out.jsonl.tmp-")) {
      if (!ReadFile(dir.path() + name).empty()) return true;
    }
    return false;
  };
  const InterruptedRun run = RunAndInterrupt(
      {"group", "-", "-o", dir.path() + "out.jsonl", "--summary", dir.path() + "summary.json",
       "--report", dir.path() + "report.html", "--tables", Tables(), "-j", "2"},
      input, started, SIGINT, 2);
  EXPECT_EQ(run.termSignal, SIGINT) << run.err;
  for (const char* name : {"out.jsonl.tmp-", "summary.json.tmp-", "report.html.tmp-"}) {
    EXPECT_TRUE(FilesStartingWith(dir.path(), name).empty()) << name;
  }
}

// One stop signal ends a run whatever it waits on: input that does not
// come, or an output pipe that nobody reads. Each run is waited for at most
// 20 seconds.
TEST_F(Zeb, OneStopSignalEndsARunWhateverItWaitsOn) {
  std::string input;
  for (int i = 0; i < 2000; ++i) {
    input += R"({"Group":"APC","Spell":{"Id":"S)" + std::to_string(i) + R"(","Episodes":[)" +
             Episode(0, "1") + "]}}\n";
  }
  struct Case {
    const char* name;
    std::string first;  // written to zeb's input, which then stays open
    bool outputRead;    // else a pipe that fills up and is never read
    int signal;
  };
  const Case cases[] = {
      {"input that does not come", "", true, SIGTERM},
      {"an output nobody reads", input, false, SIGTERM},
      {"an output nobody reads, Ctrl-C", input, false, SIGINT},
  };
  for (const Case& c : cases) {
    int toZeb[2], fromZeb[2];
    ASSERT_EQ(pipe(toZeb), 0);
    ASSERT_EQ(pipe(fromZeb), 0);
    TempDir io;
    const int out = c.outputRead ? open("/dev/null", O_WRONLY) : fromZeb[1];
    const int err = open((io.path() + "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    fcntl(toZeb[1], F_SETFD, FD_CLOEXEC);
    fcntl(fromZeb[0], F_SETFD, FD_CLOEXEC);
    const pid_t pid =
        StartZeb({"group", "-", "--tables", Tables(), "-q", "-j", "2"}, {}, toZeb[0], out, err);
    close(toZeb[0]);
    close(fromZeb[1]);
    if (c.outputRead) close(out);
    close(err);
    // Written from a thread: zeb may stop reading before it has all.
    std::thread feeder([&] {
      size_t sent = 0;
      while (sent < c.first.size()) {
        const ssize_t n = write(toZeb[1], c.first.data() + sent, c.first.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
    });
    usleep(500000);  // long enough for zeb to be waiting on its pipe
    kill(pid, c.signal);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 2000 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i) usleep(10000);
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(toZeb[1]);
    close(fromZeb[0]);
    feeder.join();
    EXPECT_NE(done, 0) << c.name << ": one stop signal did not end zeb";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << c.name << ": " << ReadFile(io.path() + "err");
  }
}

TEST_F(Zeb, TableMessagesSayWhatToDo) {
  TempDir dir;
  const std::string wrongKey = "0123456789abcdef";
  // A wrong key: one line per file, nothing inferred from what did not decipher.
  Result result = RunZeb({"tables", "check", Tables()}, "", {{"ZEB_TABLE_KEY", wrongKey}});
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> lines = Lines(result.out);
  EXPECT_EQ(lines.size(), 6u) << result.out;
  for (const std::string& line : lines)
    EXPECT_NE(line.find("does not decipher to text"), std::string::npos) << line;
  EXPECT_NE(result.out.find("--key-file FILE"), std::string::npos);
  // zeb info fails when the tables do not load.
  result = RunZeb({"info", "--tables", Tables()}, "", {{"ZEB_TABLE_KEY", wrongKey}});
  EXPECT_EQ(result.status, 1) << result.out;
  // The hint after a failed load names the key option it was given.
  WriteFile(dir.path() + "wrong.key", wrongKey);
  result =
      RunZeb({"group", "-", "--tables", Tables(), "--key-file", dir.path() + "wrong.key"}, "{}\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("(and 5 more: run 'zeb tables check " + TablesPath() + " --key-file " +
                            dir.path() + "wrong.key')"),
            std::string::npos)
      << result.err;
  // Plain CSV tables where the enciphered ones belong.
  TempDir plain;
  for (const char* table : {"ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg",
                            "ServiceLineToNPoC", "ServiceLineToOutputCode"}) {
    WriteFile(plain.path() + table + ".csv",
              ReadFile(FixturePath(std::string("grouping/") + table + ".csv")));
  }
  result = RunZeb({"group", "-", "--tables", plain.path()}, "{}\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("holds plain tables (ValidationLists.csv, Lists.csv"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("zeb tables encrypt --key-file FILE " + plain.path()),
            std::string::npos)
      << result.err;
  // Without any key the hint still comes, beside the want of a key.
  result =
      RunZeb({"group", "-", "--tables", plain.path()}, "{}\n", {{"ZEB_TABLE_KEY", std::nullopt}});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(StartsWith(result.err, "zeb group: no table key")) << result.err;
  EXPECT_NE(result.err.find("zeb tables encrypt --key-file FILE " + plain.path()),
            std::string::npos)
      << result.err;
  // Enciphered with the tool, as the hint says, the directory loads.
  WriteFile(dir.path() + "test.key", TestKey());
  result = RunZeb(
      {"tables", "encrypt", "--key-file", dir.path() + "test.key", plain.path(), plain.path()});
  EXPECT_EQ(result.status, 0) << result.err;
  result = RunZeb({"tables", "check", plain.path()});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The bundled sample tables get their sample key however they are named.
  result = RunZeb({"tables", "check", BuildDir() + "/sample-tables"}, "",
                  {{"ZEB_TABLE_KEY", std::nullopt}, {"ZEB_TABLE_KEY_FILE", std::nullopt}});
  EXPECT_EQ(result.status, 0) << result.err;
  result = RunZeb({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(StartsWith(result.out, "zeb 1.0\nplug-in ZEB_2425 1.0 (GetVersion ")) << result.out;
  EXPECT_TRUE(EndsWith(result.out, ".so\npackage none (built from source)\n")) << result.out;
}

TEST_F(Zeb, RowsInMemoryAreGroupedAsTheCsvFileIs) {
  // The same mapping and spell splitting for a table held in memory as for
  // the file zeb group reads, out of order spells and a short row included.
  const std::string text = std::string(kCleanCsv) + "S1,E3,RXX,54,1,1,11,100,100,k402 ,,\nS3,E1\n";
  TempDir dir;
  WriteFile(dir.path() + "in.csv", text);
  const Result result =
      RunZeb({"group", dir.path() + "in.csv", "--tables", Tables(), "-q", "--keep-all"});
  ASSERT_EQ(result.status, 0) << result.err;

  SchemaInfo schema;
  const Status read = ParseSchema(Plugin().Schema(), &schema);
  ASSERT_TRUE(read.ok()) << read.message();
  std::vector<std::vector<std::string>> cells;
  for (const std::string& line : Lines(text)) {
    std::vector<std::string>& row = cells.emplace_back();
    size_t start = 0;
    for (;;) {
      const size_t comma = line.find(',', start);
      row.push_back(
          line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  RowOptions options("APC");
  options.keepAll = true;
  RowMapping mapping;
  const Status built = RowMapping::Build(schema, cells.front(), options, &mapping);
  ASSERT_TRUE(built.ok()) << built.message();
  std::vector<RowCells> rows;
  for (size_t r = 1; r < cells.size(); ++r) rows.emplace_back(cells[r].begin(), cells[r].end());
  std::string out;
  CsvRowWriter writer(&out);
  for (const std::string& name : mapping.OutputHeader()) writer.Cell(name);
  writer.EndRow();
  RunStats stats;
  SpellGrouper grouper(Plugin(), mapping);
  EXPECT_TRUE(GroupRowTable(grouper, rows, writer, &stats));
  EXPECT_EQ(out, result.out);
  EXPECT_EQ(stats.spellsOutOfOrder, 1u);
  EXPECT_EQ(stats.inputErrors, 1u);
  EXPECT_EQ(stats.valuesUppercased, 1u);  // "k402 " as Diagnosis_1
}

TEST_F(Zeb, RowsInMemoryHoldNoMemoryPerSpell) {
  // A table of many spells, handed over at once, is grouped in the memory
  // of its largest spell: the parsed responses do not pile up.
  SchemaInfo schema;
  ASSERT_TRUE(ParseSchema(Plugin().Schema(), &schema).ok());
  const std::vector<std::string> header = {"SpellId",  "Id",        "PROCODET", "Age",
                                           "SEX",      "CLASSPAT",  "ADMIMETH", "MAINSPEF",
                                           "TRETSPEF", "Diagnosis", "Procedure"};
  RowMapping mapping;
  ASSERT_TRUE(RowMapping::Build(schema, header, RowOptions("APC"), &mapping).ok());
  std::vector<std::string> ids;
  for (int i = 0; i < 3000; ++i) ids.push_back("S" + std::to_string(i));
  auto table = [&](size_t spells) {
    std::vector<RowCells> rows;
    for (size_t i = 0; i < spells; ++i) {
      for (const char* episode : {"E1", "E2"}) {
        rows.push_back({ids[i], episode, "RXX", "54", "1", "1", "11", "100", "100",
                        "I210;J189;E119;I10", "K402;K401"});
      }
    }
    return rows;
  };
  SpellGrouper grouper(Plugin(), mapping);
  for (const size_t spells : {size_t{1}, ids.size()}) {
    std::string out;
    CsvRowWriter writer(&out);
    RunStats stats;
    ASSERT_TRUE(GroupRowTable(grouper, table(spells), writer, &stats));
    EXPECT_EQ(stats.spellsRead, spells);
    EXPECT_EQ(stats.spellsGrouped, spells) << out.substr(0, 500);
  }
  const size_t afterAll = grouper.bytesHeld();
  SpellGrouper fresh(Plugin(), mapping);
  std::string out;
  CsvRowWriter writer(&out);
  RunStats stats;
  ASSERT_TRUE(GroupRowTable(fresh, table(1), writer, &stats));
  EXPECT_EQ(afterAll, fresh.bytesHeld());
}

// The counts of a list of the summary ([{"Value": ..., "Count": n}]).
std::map<std::string, uint64_t> CountsOf(const rapidjson::Value& list, const char* item = "Value") {
  // item names the member that holds the label, "Value" for the lists of codes and "Field" for
  // ErrorFields. If a label came twice, the later count would stay.
  std::map<std::string, uint64_t> counts;
  for (const auto& e : list.GetArray()) counts[e[item].GetString()] = e["Count"].GetUint64();
  return counts;
}

// The rows of one table of the report, as label -> count.
std::map<std::string, uint64_t> ReportTable(const std::string& html, const std::string& id) {
  std::map<std::string, uint64_t> rows;
  const size_t start = html.find("id=\"" + id + "-table\"");
  // A missing table gives no rows, which then fails the comparison with counts that are not empty.
  if (start == std::string::npos) return rows;
  const size_t end = html.find("</table>", start);
  const std::string marker = "<tr data-label=\"";
  // The limit keeps the search inside this table. When no row is left, find gives npos, which is
  // larger than end and stops the loop too.
  for (size_t at = html.find(marker, start); at < end; at = html.find(marker, at + 1)) {
    const size_t labelEnd = html.find('"', at + marker.size());
    // 12 is the length of the attribute name, the equals sign and the opening quote, so count is
    // the position of the first digit.
    const size_t count = html.find("data-count=\"", labelEnd) + 12;
    std::string digits = html.substr(count, html.find('"', count) - count);
    // "1,234" becomes "1234"; stoull would stop at the comma and give 1.
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    rows[html.substr(at + marker.size(), labelEnd - at - marker.size())] = std::stoull(digits);
  }
  return rows;
}

// A spell that gets no programme of care (S2 fails), a faulty later row of
// a spell (E2 of S1, line 3) and a row that cannot be read (line 6).
TEST_F(Zeb, EveryCountAddsUpToItsRecordsAndExamplesAreTheirLines) {
  TempDir dir;
  WriteFile(dir.path() + "in.csv",
            "SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,Diagnosis_1,"
            "Procedure\n"
            "S1,E1,RXX,54,1,1,11,100,100,I210,K402\n"
            "S1,E2,RXX,54,9,1,11,100,100,J189,\n"
            "S2,E1,,25,1,1,11,100,100,E119,K402\n"
            "S3,E1,RXX,54,1,1,11,100,100,I210,K402\n"
            "S3,E2,RXX,54,1,1,11,100,100,I210,K402,extra\n"
            "S4,E1,RXX,54,1,1,11,100,100,I210,K402\n");
  const Result result =
      RunZeb({"group", dir.path() + "in.csv", "-o", dir.path() + "out.csv", "--tables", Tables(),
              "--summary", dir.path() + "s.json", "--report", dir.path() + "r.html", "--input-name",
              "April <2024>.csv"});
  ASSERT_EQ(result.status, 0) << result.err;
  rapidjson::Document summary;
  summary.Parse(ReadFile(dir.path() + "s.json").c_str());
  ASSERT_TRUE(summary.IsObject());
  // The spells without a programme of care, and the episodes without a
  // dominant service line, are counted as "": every count adds up.
  EXPECT_EQ(CountsOf(summary["DominantNpoc"]),
            (std::map<std::string, uint64_t>{{"", 1}, {"A01", 3}}));
  EXPECT_EQ(CountsOf(summary["DominantServiceLine"]),
            (std::map<std::string, uint64_t>{{"", 3}, {"10", 3}}));
  EXPECT_EQ(summary["Spells"]["Read"].GetUint64(), 4u);
  EXPECT_EQ(summary["Episodes"]["Read"].GetUint64(), 6u);
  EXPECT_NE(result.err.find("  DominantNpoc of the spells:\n"
                            "           3   75.0%  A01\n"
                            "           1   25.0%  (none)\n"),
            std::string::npos)
      << result.err;
  // Each example is the line of the record that had the error.
  std::map<std::string, int64_t> firstLine;
  for (const auto& error : summary["Errors"].GetArray())
    firstLine[error["Error"].GetString()] = error["Examples"][0]["Line"].GetInt64();
  EXPECT_EQ(firstLine,
            (std::map<std::string, int64_t>{{"SEX: is invalid", 3},
                                            {"PROCODET: is blank", 4},
                                            {"INPUT: 12 cells where the header has 11", 6}}));
  // The report: the same rows, shares over every spell.
  const std::string html = ReadFile(dir.path() + "r.html");
  EXPECT_EQ(ReportTable(html, "npoc"), CountsOf(summary["DominantNpoc"]));
  EXPECT_NE(html.find("<td>(none)</td><td class=\"n\">1</td><td class=\"n\">25.0%</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td>A01</td><td class=\"n\">3</td><td class=\"n\">75.0%</td>"),
            std::string::npos);
  EXPECT_NE(html.find("line 3 (S1)"), std::string::npos);
  // The input by the name given, and what the run found in it.
  EXPECT_STREQ(summary["Input"].GetString(), "April <2024>.csv");
  EXPECT_NE(html.find("<h1>Run report: April &lt;2024&gt;.csv</h1>"), std::string::npos);
  EXPECT_TRUE(StartsWith(result.err, "zeb: April <2024>.csv in ")) << result.err;
  EXPECT_NE(html.find("<tr id=\"seen-unread-rows\"><th>Input records that could not be "
                      "read</th><td>1</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr id=\"seen-unread-columns\"><th>Columns not read</th><td>none</td>"),
            std::string::npos);
}

// The sample spells in two files (the second with the header again), each
// grouped on its own, then merged: the summary of the one run of both
// files, but for what cannot add up.
TEST_F(Zeb, MergedSummariesAreTheSummaryOfTheWholeRun) {
  const std::string sampleTables = BuildDir() + "/sample-tables";
  const std::map<std::string, std::optional<std::string>> sampleKey = {
      {"ZEB_TABLE_KEY", std::nullopt}, {"ZEB_TABLE_KEY_FILE", sampleTables + "/sample.key"}};
  TempDir dir;
  const std::string all = ReadFile(SourceDir() + "/data/sample/spells.csv");
  const size_t header = all.find('\n') + 1;
  const size_t cut = all.find("\nS001001,") + 1;  // a spell's first row
  WriteFile(dir.path() + "a.csv", all.substr(0, cut));
  WriteFile(dir.path() + "b.csv", all.substr(0, header) + all.substr(cut));
  const std::string a = dir.path() + "a", b = dir.path() + "b";
  for (const std::vector<std::string>& inputs : {std::vector<std::string>{a}, {b}, {a, b}}) {
    std::vector<std::string> args = {"group"};
    for (const std::string& input : inputs) args.push_back(input + ".csv");
    const std::string name = inputs.size() == 1 ? inputs.front() : dir.path() + "all";
    for (const std::string& arg :
         std::vector<std::string>{"-o", name + ".out.csv", "-q", "-j", "3", "--tables",
                                  sampleTables, "--summary", name + ".json"})
      args.push_back(arg);
    const Result result = RunZeb(args, "", sampleKey);
    ASSERT_EQ(result.status, 0) << result.err;
  }
  Result result = RunZeb({"summary", "merge", dir.path() + "a.json", dir.path() + "b.json", "-o",
                          dir.path() + "merged.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  rapidjson::Document whole, merged;
  whole.Parse(ReadFile(dir.path() + "all.json").c_str());
  merged.Parse(ReadFile(dir.path() + "merged.json").c_str());
  ASSERT_TRUE(whole.IsObject() && merged.IsObject());
  ASSERT_TRUE(whole.HasMember("Files"));
  // Fields that cannot be the same: when the run started and how long it
  // took, and the merged summary's parts. The table by file, the examples
  // (each file's own lines) and the rest are the run's.
  const std::set<std::string> apart = {"StartedAt", "Seconds", "Parts"};
  for (const auto& member : whole.GetObject()) {
    const std::string name = member.name.GetString();
    if (apart.count(name)) continue;
    ASSERT_TRUE(merged.HasMember(name.c_str())) << name;
    EXPECT_TRUE(merged[name.c_str()] == member.value) << name;
  }
  for (const auto& member : merged.GetObject())
    EXPECT_TRUE(whole.HasMember(member.name) || apart.count(member.name.GetString()))
        << member.name.GetString();
  ASSERT_EQ(merged["Parts"].Size(), 2u);
  EXPECT_EQ(std::string(merged["Parts"][1]["Summary"].GetString()), dir.path() + "b.json");
  EXPECT_EQ(
      merged["Parts"][0]["SpellsRead"].GetUint64() + merged["Parts"][1]["SpellsRead"].GetUint64(),
      whole["Spells"]["Read"].GetUint64());
  // The report of the merged summary names its parts.
  result = RunZeb({"report", dir.path() + "merged.json", "-o", dir.path() + "merged.html"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string html = ReadFile(dir.path() + "merged.html");
  EXPECT_NE(html.find("<td>" + dir.path() + "b.json</td><td>" + dir.path() + "b.csv</td>"),
            std::string::npos);

  // Another mode's summary is refused with the reason, unless --force.
  result = RunZeb({"group", SourceDir() + "/data/sample/nac.csv", "--mode", "NAC", "-o",
                   dir.path() + "nac.out.csv", "-q", "--tables", sampleTables, "--summary",
                   dir.path() + "nac.json"},
                  "", sampleKey);
  ASSERT_EQ(result.status, 0) << result.err;
  result = RunZeb({"summary", "merge", dir.path() + "a.json", dir.path() + "nac.json", "-o",
                   dir.path() + "mixed.json"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "zeb summary: " + dir.path() + "nac.json is of the mode NAC, " +
                            dir.path() +
                            "a.json of APC: their counts are not of the same records (--force "
                            "merges them all the same) (see 'zeb summary --help')\n");
  EXPECT_FALSE(Exists(dir.path() + "mixed.json"));
  result = RunZeb({"summary", "merge", dir.path() + "a.json", dir.path() + "nac.json", "-o",
                   dir.path() + "mixed.json", "--force"});
  EXPECT_EQ(result.status, 0) << result.err;
  rapidjson::Document mixed;
  mixed.Parse(ReadFile(dir.path() + "mixed.json").c_str());
  EXPECT_STREQ(mixed["Mode"].GetString(), "APC, NAC");

  // Other tables, and a run that was interrupted, are refused too.
  const std::string bText = ReadFile(dir.path() + "b.json");
  const std::string fingerprint = whole["Tables"]["Fingerprint"].GetString();
  const struct {
    std::string from, to, why;
  } refused[] = {
      {fingerprint, "fnv1a64:0000000000000000",
       " was grouped with other tables than " + dir.path() +
           "a.json (fingerprint "
           "fnv1a64:0000000000000000, not " +
           fingerprint + ")"},
      {"\"Interrupted\": false", "\"Interrupted\": true",
       " is of a run that was interrupted: it counts only the records written before it stopped"},
  };
  for (const auto& c : refused) {
    std::string changed = bText;
    ASSERT_NE(changed.find(c.from), std::string::npos) << c.from;
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    WriteFile(dir.path() + "changed.json", changed);
    result = RunZeb({"summary", "merge", dir.path() + "a.json", dir.path() + "changed.json", "-o",
                     dir.path() + "refused.json"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "zeb summary: " + dir.path() + "changed.json" + c.why +
                              " (--force merges them all the same) (see 'zeb summary --help')\n");
  }
}

TEST_F(Zeb, TheReportTheSummaryAndTheOutputAgree) {
  // The sample spells with the sample tables: every programme of care and
  // service line of the bundled data, and a few errors.
  const std::string sampleTables = BuildDir() + "/sample-tables";
  const std::map<std::string, std::optional<std::string>> sampleKey = {
      {"ZEB_TABLE_KEY", std::nullopt}, {"ZEB_TABLE_KEY_FILE", sampleTables + "/sample.key"}};
  TempDir dir;
  const std::string spells = SourceDir() + "/data/sample/spells.jsonl";
  Result result =
      RunZeb({"group", spells, "-o", dir.path() + "out.jsonl", "-q", "--tables", sampleTables,
              "--summary", dir.path() + "s.json", "--report", dir.path() + "r.html"},
             "", sampleKey);
  ASSERT_EQ(result.status, 0) << result.err;

  // What the output file says, counted here.
  std::map<std::string, uint64_t> npoc, dominant, lines, fields;
  uint64_t spellsGrouped = 0, episodesRead = 0;
  const std::string output = ReadFile(dir.path() + "out.jsonl");
  const std::string inputText = ReadFile(spells);
  size_t lineStart = 0, requestStart = 0;
  while (lineStart < output.size()) {
    const size_t lineEnd = output.find('\n', lineStart);
    const size_t requestEnd = inputText.find('\n', requestStart);
    rapidjson::Document response, request;
    response.Parse(output.substr(lineStart, lineEnd - lineStart).c_str());
    request.Parse(inputText.substr(requestStart, requestEnd - requestStart).c_str());
    lineStart = lineEnd + 1;
    requestStart = requestEnd + 1;
    ASSERT_TRUE(response.IsObject());
    // APC counts the spell's programme of care, NAC the episode's.
    const bool apc = std::string(request["Group"].GetString()) == "APC";
    spellsGrouped += response["Success"].GetBool();
    // Every record counted, "" for those without a value: the counts add
    // up to the spells (APC) or the episodes (NAC) read.
    if (apc) ++npoc[response.HasMember("DominantNpoc") ? response["DominantNpoc"].GetString() : ""];
    auto countErrors = [&fields](const rapidjson::Value& record) {
      if (!record.HasMember("Errors")) return;
      for (const auto& error : record["Errors"].GetArray()) ++fields[error["Field"].GetString()];
    };
    countErrors(response);
    for (const auto& episode : response["Episodes"].GetArray()) {
      ++episodesRead;
      countErrors(episode);
      if (!apc)
        ++npoc[episode.HasMember("DominantNpoc") ? episode["DominantNpoc"].GetString() : ""];
      ++dominant[episode.HasMember("DominantServiceLine")
                     ? episode["DominantServiceLine"].GetString()
                     : ""];
      if (episode.HasMember("ServiceLine")) {
        for (const auto& code : episode["ServiceLine"].GetArray()) ++lines[code.GetString()];
      }
    }
  }
  const std::string summaryText = ReadFile(dir.path() + "s.json");
  rapidjson::Document summary;
  summary.Parse(summaryText.c_str());
  ASSERT_TRUE(summary.IsObject());
  EXPECT_EQ(summary["Spells"]["Grouped"].GetUint64(), spellsGrouped);
  EXPECT_EQ(summary["Episodes"]["Read"].GetUint64(), episodesRead);
  EXPECT_EQ(CountsOf(summary["DominantNpoc"]), npoc);
  EXPECT_EQ(CountsOf(summary["DominantServiceLine"]), dominant);
  EXPECT_EQ(CountsOf(summary["ServiceLines"]), lines);
  EXPECT_EQ(CountsOf(summary["ErrorFields"], "Field"), fields);
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(summary["Plugin"]["Name"].GetString(), std::string("ZEB_2425"));
  // zeb's version, and the package it came in: none in the build tree.
  EXPECT_EQ(summary["Host"]["Version"].GetString(), std::string(HostVersion()));
  EXPECT_EQ(summary["Host"]["Package"].GetString(), std::string("none (built from source)"));
  const std::string fingerprint = summary["Tables"]["Fingerprint"].GetString();
  EXPECT_EQ(fingerprint.rfind("fnv1a64:", 0), 0u) << fingerprint;
  // Examples name the first records with the error, in input order.
  for (const auto& error : summary["Errors"].GetArray()) {
    int64_t last = 0;
    ASSERT_GT(error["Examples"].Size(), 0u) << error["Error"].GetString();
    for (const auto& example : error["Examples"].GetArray()) {
      EXPECT_GT(example["Line"].GetInt64(), last);
      last = example["Line"].GetInt64();
    }
  }

  // When the run started, with the zone's offset.
  const std::string started = summary["StartedAt"].GetString();
  EXPECT_TRUE(
      std::regex_match(started, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << started;
  // In the zone's local time: half-hour offsets too.
  std::map<std::string, std::optional<std::string>> kolkata = sampleKey;
  kolkata["TZ"] = "Asia/Kolkata";
  result = RunZeb({"group", spells, "-o", dir.path() + "tz.jsonl", "-q", "--tables", sampleTables,
                   "--summary", dir.path() + "tz.json"},
                  "", kolkata);
  ASSERT_EQ(result.status, 0) << result.err;
  rapidjson::Document local;
  local.Parse(ReadFile(dir.path() + "tz.json").c_str());
  EXPECT_TRUE(EndsWith(local["StartedAt"].GetString(), "+05:30")) << local["StartedAt"].GetString();
  // The tables' description of every output code counted.
  EXPECT_STREQ(summary["ServiceLineNames"]["OC101"].GetString(), "Adult cardiac surgery");

  const std::string html = ReadFile(dir.path() + "r.html");
  EXPECT_NE(html.find("<th>Started</th><td>" + started + "</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>OC101</td><td>Adult cardiac surgery</td>"), std::string::npos);
  EXPECT_EQ(ReportTable(html, "npoc"), npoc);
  EXPECT_EQ(ReportTable(html, "dominant-service-line"), dominant);
  EXPECT_EQ(ReportTable(html, "service-lines"), lines);
  EXPECT_EQ(ReportTable(html, "error-fields"), fields);
  EXPECT_NE(html.find(fingerprint), std::string::npos);
  EXPECT_NE(html.find(std::string("<th>zeb</th><td>") + HostVersion() +
                      ", package none (built from source)</td>"),
            std::string::npos);
  EXPECT_EQ(html.find(ReadFile(sampleTables + "/sample.key")), std::string::npos)
      << "the key is in the report";
  for (const char* remote : {"src=\"http", "href=\"http", "url(", "@import"}) {
    EXPECT_EQ(html.find(remote), std::string::npos) << remote;
  }

  // Against an earlier run of the first 500 spells: each count's change.
  size_t cut = 0;
  for (int i = 0; i < 500; ++i) cut = inputText.find('\n', cut) + 1;
  WriteFile(dir.path() + "first.jsonl", inputText.substr(0, cut));
  result = RunZeb({"group", dir.path() + "first.jsonl", "-o", dir.path() + "first.out", "-q",
                   "--tables", sampleTables, "--summary", dir.path() + "first.json"},
                  "", sampleKey);
  ASSERT_EQ(result.status, 0) << result.err;
  result = RunZeb({"group", spells, "-o", dir.path() + "out2.jsonl", "-q", "--tables", sampleTables,
                   "--report", dir.path() + "c.html", "--compare", dir.path() + "first.json"},
                  "", sampleKey);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string compared = ReadFile(dir.path() + "c.html");
  EXPECT_NE(compared.find("<tr data-label=\"Spells Read\" data-change=\"1,500\">"),
            std::string::npos);
  EXPECT_NE(compared.find("id=\"compare-chart\""), std::string::npos);
  // The comparison comes right after the run's facts, before the charts.
  EXPECT_LT(compared.find("id=\"run\""), compared.find("id=\"compare\""));
  EXPECT_LT(compared.find("id=\"compare\""), compared.find("id=\"share\""));
  // Every programme of care and dominant service line has its share change,
  // the largest first; the runs are alike, so no warning.
  std::vector<double> changes;
  std::set<std::string> shareLabels;
  {
    const size_t start = compared.find("id=\"compare-shares-table\"");
    const size_t end = compared.find("</table>", start);
    const std::string marker = "<tr data-label=\"";
    for (size_t at = compared.find(marker, start); at < end; at = compared.find(marker, at + 1)) {
      const size_t labelEnd = compared.find('"', at + marker.size());
      shareLabels.insert(compared.substr(at + marker.size(), labelEnd - at - marker.size()));
      const size_t change = compared.find("data-change=\"", labelEnd) + 13;
      changes.push_back(std::stod(compared.substr(change, compared.find('"', change) - change)));
    }
  }
  for (const auto& [value, count] : npoc)
    EXPECT_TRUE(shareLabels.count("Programme of care " + (value.empty() ? "(none)" : value)))
        << value;
  EXPECT_TRUE(shareLabels.count("Dominant service line OC101"));
  EXPECT_NE(compared.find("<td>Dominant service line OC101 (Adult cardiac surgery)</td>"),
            std::string::npos);
  EXPECT_EQ(shareLabels.size(), 2 + npoc.size() + dominant.size());
  for (size_t i = 1; i < changes.size(); ++i)
    EXPECT_GE(std::fabs(changes[i - 1]), std::fabs(changes[i])) << i;
  EXPECT_EQ(compared.find("id=\"compare-warning\""), std::string::npos);
  // Against a run of another mode and input format: said before the numbers.
  result = RunZeb({"group", SourceDir() + "/data/sample/nac.csv", "--mode", "NAC", "-o",
                   dir.path() + "nac.out.csv", "-q", "--tables", sampleTables, "--summary",
                   dir.path() + "nac.json"},
                  "", sampleKey);
  ASSERT_EQ(result.status, 0) << result.err;
  result = RunZeb({"report", dir.path() + "s.json", "-o", dir.path() + "n.html", "--compare",
                   dir.path() + "nac.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(ReadFile(dir.path() + "n.html")
                .find("<p class=\"warning\" id=\"compare-warning\">The two runs differ in mode "
                      "(per request now, NAC before); input format (jsonl now, csv before): "),
            std::string::npos);

  // A --compare file that is no summary is refused before anything runs.
  result = RunZeb({"group", spells, "-o", dir.path() + "x.jsonl", "--tables", sampleTables,
                   "--report", dir.path() + "x.html", "--compare", spells},
                  "", sampleKey);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("is not the summary"), std::string::npos) << result.err;
}

// CSV output for Excel: the separator, the line ends and the byte order
// mark asked for, a cell holding the separator quoted; the default as it
// always was.
TEST_F(Zeb, CsvOutputTakesTheSeparatorLineEndsAndMarkAskedFor) {
  TempDir dir;
  // Semicolons, as Excel saves CSV in many locales; kept cells with a
  // semicolon and with quotes.
  WriteFile(dir.path() + "in.csv",
            "SpellId;Id;Age;Ward\nS1;E1;54;\"4;North\"\nS1;E2;x;\"say \"\"hi\"\"\"\n");
  const std::string errors =
      "ATTENDED: is blank | SEX: is blank | MAINSPEF: is blank | REFSOURC: is blank | TRETSPEF: "
      "is blank | PROCODET: is blank";
  const std::string bom = "\xEF\xBB\xBF";
  // Tabs: Excel splits a .csv file at its locale's separator, never a tab.
  WriteFile(dir.path() + "tabs.csv", "SpellId\tId\tAge\tWard\nS1\tE1\t54\t4,North\nS1\tE2\tx\t\n");
  struct Case {
    std::vector<std::string> options;
    std::string output;  // a file name, or empty: standard output
    std::string expected;
    std::string input = "in.csv";
  };
  const Case cases[] = {
      {{},
       "",
       "SpellId,Id,Spell.Success,Success,DominantNpoc,DominantServiceLine,Errors,Ward\n"
       "S1,E1,false,false,,," +
           errors +
           ",4;North\n"
           "S1,E2,false,false,,,,\"say \"\"hi\"\"\"\n"},
      // --excel: the input's semicolons, CRLF, the mark.
      {{"--excel"},
       "",
       bom +
           "SpellId;Id;Spell.Success;Success;DominantNpoc;DominantServiceLine;Errors;Ward\r\n"
           "S1;E1;false;false;;;" +
           errors +
           ";\"4;North\"\r\n"
           "S1;E2;false;false;;;;\"say \"\"hi\"\"\"\r\n"},
      {{"--excel"},
       "",
       bom +
           "SpellId,Id,Spell.Success,Success,DominantNpoc,DominantServiceLine,Errors,Ward\r\n"
           "S1,E1,false,false,,," +
           errors +
           ",\"4,North\"\r\n"
           "S1,E2,false,false,,,,\r\n",
       "tabs.csv"},
      {{"--excel", "--output-delimiter", ","},
       "",
       bom +
           "SpellId,Id,Spell.Success,Success,DominantNpoc,DominantServiceLine,Errors,Ward\r\n"
           "S1,E1,false,false,,," +
           errors +
           ",4;North\r\n"
           "S1,E2,false,false,,,,\"say \"\"hi\"\"\"\r\n"},
      {{"--output-delimiter", "|", "--crlf"},
       "",
       "SpellId|Id|Spell.Success|Success|DominantNpoc|DominantServiceLine|Errors|Ward\r\n"
       "S1|E1|false|false|||\"" +
           errors +
           "\"|4;North\r\n"
           "S1|E2|false|false||||\"say \"\"hi\"\"\"\r\n"},
      {{"--bom"},
       "out.csv",
       bom +
           "SpellId,Id,Spell.Success,Success,DominantNpoc,DominantServiceLine,Errors,Ward\n"
           "S1,E1,false,false,,," +
           errors +
           ",4;North\n"
           "S1,E2,false,false,,,,\"say \"\"hi\"\"\"\n"},
      // A .tsv name is tab-separated.
      {{},
       "out.tsv",
       "SpellId\tId\tSpell.Success\tSuccess\tDominantNpoc\tDominantServiceLine\tErrors\tWard\n"
       "S1\tE1\tfalse\tfalse\t\t\t" +
           errors +
           "\t4;North\n"
           "S1\tE2\tfalse\tfalse\t\t\t\t\"say \"\"hi\"\"\"\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"group", dir.path() + c.input, "--mode", "NAC", "--keep",
                                     "Ward",  "--tables",           Tables(), "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (!c.output.empty()) {
      args.push_back("-o");
      args.push_back(dir.path() + c.output);
    }
    const Result result = RunZeb(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string written = c.output.empty() ? result.out : ReadFile(dir.path() + c.output);
    EXPECT_EQ(written, c.expected) << ::testing::PrintToString(c.options) << " " << c.output;
  }
}

// Output names and options zeb does not write, and options that do not fit
// the output, are refused before anything is written.
TEST_F(Zeb, OutputsZebDoesNotWriteAreRefusedBeforeAnyWork) {
  TempDir dir;
  const std::string input = dir.path() + "in.csv";
  WriteFile(input, kCleanCsv);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of it, after "zeb group: "
  };
  const std::string out = dir.path() + "out";
  const Case cases[] = {
      {{"-o", out + ".parquet"},
       "-o " + out +
           ".parquet: zeb does not write .parquet files; it writes CSV (.csv, .tsv), "
           "JSON Lines (.jsonl, .ndjson) and Excel workbooks (.xlsx), and other names (.txt, none) "
           "in the input's format (--output-format names the format of any name)"},
      {{"-o", out + ".XLS"}, "-o " + out + ".XLS: zeb does not write .XLS files"},
      {{"-o", out + ".json"}, "-o " + out + ".json: zeb does not write .json files"},
      {{"-o", out + ".csv.gz"}, "-o " + out + ".csv.gz: zeb does not write .gz files"},
      {{"-o", out + ".xlsx", "--output-format", "csv"},
       "-o " + out + ".xlsx names xlsx output, but --output-format is csv"},
      {{"--output-format", "xlsx"}, "an .xlsx workbook is written to a file: give -o FILE.xlsx"},
      {{"-o", "/dev/null", "--output-format", "xlsx"},
       "an .xlsx workbook is written to a file, not to a device or a pipe (/dev/null)"},
      {{"--output-format", "parquet"}, "--output-format must be jsonl, csv or xlsx"},
      {{"-o", out + ".jsonl", "--bom"},
       "--bom is for CSV output (-o FILE.csv or --output-format csv)"},
      {{"-o", out + ".xlsx", "--excel"},
       "an .xlsx workbook is already for Excel; --excel is for CSV output (-o FILE.csv or "
       "--output-format csv)"},
      {{"-o", out + ".jsonl", "--excel"},
       "--excel is for CSV output (-o FILE.csv or --output-format csv)"},
      {{"--output-delimiter", ":"}, "--output-delimiter must be , ; | or tab"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"group", input, "--tables", "no-such-tables", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result result = RunZeb(args);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err.rfind("zeb group: " + c.message, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(FilesStartingWith(dir.path(), "out"), std::vector<std::string>{}) << result.err;
  }
  // Names that say no other format keep the input's, as they always did;
  // --output-format names the format of any name.
  WriteFile(dir.path() + "in.jsonl", std::string(kApcRequest) + "\n");
  const std::string response = Plugin().Process(kApcRequest) + "\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", out + ".txt"},
                                               {"-o", out},
                                               {"-o", out + ".out"},
                                               {"-o", out + ".ndjson"},
                                               {"-o", out + ".json", "--output-format", "jsonl"}}) {
    std::vector<std::string> run = {"group", dir.path() + "in.jsonl", "--tables", Tables(), "-q"};
    run.insert(run.end(), args.begin(), args.end());
    const Result result = RunZeb(run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(args[1]), response) << args[1];
  }
}

// A CSV file longer than a sheet is counted and refused before the tables
// load (they are missing here), with the reason and what to do instead.
TEST_F(Zeb, ACsvFileLongerThanASheetIsRefusedBeforeTheTablesLoad) {
  TempDir dir;
  std::string input = "SpellId,Id\n";
  for (int i = 0; i < 1048576; ++i) input += "S,E\n";
  WriteFile(dir.path() + "in.csv", input);
  const Result result = RunZeb({"group", dir.path() + "in.csv", "-o", dir.path() + "out.xlsx",
                                "--summary", dir.path() + "s.json", "--tables", "no-such-tables"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.err, "zeb group: " + dir.path() +
                            "in.csv: the output has more than 1,048,575 rows, more than an Excel "
                            "sheet holds: write CSV (-o FILE.csv, with --excel for Excel), or "
                            "split the input and group each part to a workbook of its own\n");
  EXPECT_EQ(FilesStartingWith(dir.path(), "out"), std::vector<std::string>{});
  EXPECT_EQ(FilesStartingWith(dir.path(), "s."), std::vector<std::string>{});
}

// What Excel saves: a workbook is refused as one, by its name or by its
// bytes (a zip) under a name of CSV, saying what to save instead; its
// tab-separated text (.tsv, which zeb writes too) is CSV.
TEST_F(Zeb, AWorkbookIsRefusedAsOneAndTabSeparatedTextIsCsv) {
  TempDir dir;
  const std::string zip("PK\x03\x04\x14\x00\x06\x00", 8);
  for (const std::string name : {"ward list.xlsx", "ward list.csv"}) {
    WriteFile(dir.path() + name, zip);
    const Result result =
        RunZeb({"group", dir.path() + name, "--tables", Tables(), "-o", dir.path() + "out.csv"});
    EXPECT_EQ(result.status, 2) << name;
    EXPECT_NE(result.err.find("zeb group: " + dir.path() + name +
                              " is a workbook, which zeb does not read: save its sheet as CSV (in "
                              "Excel: Save As, \"CSV UTF-8\") and group that file"),
              std::string::npos)
        << result.err;
    const Result explained =
        RunZeb({"explain", "--spell", "S1", dir.path() + name, "--tables", Tables()});
    EXPECT_EQ(explained.status, 2) << name;
    EXPECT_NE(explained.err.find(dir.path() + name + " is a workbook"), std::string::npos)
        << explained.err;
  }
  std::string tabs = kCleanCsv;
  std::replace(tabs.begin(), tabs.end(), ',', '\t');
  WriteFile(dir.path() + "in.tsv", tabs);
  const Result tsv = RunZeb({"group", dir.path() + "in.tsv", "--tables", Tables(), "-q"});
  EXPECT_EQ(tsv.status, 0) << tsv.err;
  EXPECT_EQ(tsv.out, RunZeb({"group", "--tables", Tables(), "-q"}, kCleanCsv).out);
  EXPECT_EQ(
      RunZeb({"explain", "--spell", "S2", dir.path() + "in.tsv", "--tables", Tables()}).status, 0);
}

}  // namespace
}  // namespace zeb::testing
