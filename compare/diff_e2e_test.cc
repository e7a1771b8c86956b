// The built zeb diff on a small fixture of spells (tests/fixtures/diff/)
// grouped by the built zeb group with two table sets: the "grouping"
// fixture tables, and the same with grouping-moved/'s tables in place of
// theirs (SL03's programme B01 becomes A01, SL02's output code 9 becomes
// 11). The moves are counted by hand from the fixture.
#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "testing/test_support.h"
#include "testing/zeb_child.h"

namespace zeb::testing {
namespace {

class ZebDiff : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A static pointer, because the suite's set-up is static and the directory has to outlast the
    // single tests; TearDownTestSuite deletes it.
    dir_ = new TempDir();
    const std::string fixtures = SourceDir() + "/tests/fixtures/";
    // Table file name to plain text; the one map serves both table sets in turn.
    std::map<std::string, std::string> tables;
    for (const char* name : {"ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg",
                             "ServiceLineToNPoC", "ServiceLineToOutputCode"}) {
      tables[std::string(name) + ".csv"] = ReadFile(fixtures + "grouping/" + name + ".csv");
    }
    std::filesystem::create_directories(dir_->path() + "old-tables");
    std::filesystem::create_directories(dir_->path() + "new-tables");
    // Must be built before the loop below overwrites two entries of the map, or both sets would
    // hold the moved tables.
    BuildTableSet(tables, dir_->path() + "old-tables/");
    // Only these two tables differ between the sets, so every move the tests count comes from
    // them.
    for (const char* name : {"ServiceLineToNPoC", "ServiceLineToOutputCode"}) {
      tables[std::string(name) + ".csv"] = ReadFile(fixtures + "grouping-moved/" + name + ".csv");
    }
    BuildTableSet(tables, dir_->path() + "new-tables/");
    const std::string spells = fixtures + "diff/spells.csv";
    // The old tables are used twice, and the name of the output chooses CSV or JSON Lines; the two
    // files hold the same grouping.
    for (const auto& [tableSet, output] :
         {std::pair<const char*, const char*>{"old-tables", "old.csv"},
          {"old-tables", "old.jsonl"},
          {"new-tables", "new.csv"}}) {
      const ZebRun grouped = RunBuiltZeb(
          {"group", spells, "-q", "--tables", dir_->path() + tableSet, "-o", Path(output)});
      ASSERT_EQ(grouped.status, 0) << grouped.err;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return dir_->path() + name; }

  static TempDir* dir_;
};

TempDir* ZebDiff::dir_ = nullptr;

TEST_F(ZebDiff, TheMovesOfTwoTableSetsCountedByHand) {
  const ZebRun diff =
      RunBuiltZeb({"diff", Path("old.csv"), Path("new.csv"), "-o", Path("moved.csv"), "--json",
                   Path("diff.json"), "--report", Path("diff.html")});
  // With differences found the command exits with 1, which here is success.
  EXPECT_EQ(diff.status, 1) << diff.err;  // differences found
  EXPECT_EQ(diff.err, "");
  // The fixture has 10 episodes, 3 + 7. The 7 changed ones belong to five spells, but only S3, S6
  // and S7 have a spell value that moved; S1 and S2 changed in their episodes alone.
  EXPECT_NE(diff.out.find("records: 3 unchanged, 7 changed, 0 only in OLD, 0 only in NEW\n"
                          "spells: 7 compared, 3 moved\n"),
            std::string::npos)
      << diff.out;
  // S3 and S6. The move stands on both rows of S6 but counts once, as it belongs to the spell.
  EXPECT_NE(diff.out.find("Spell.DominantNpoc: 2 spells moved\n  2  B01 -> A01\n"),
            std::string::npos)
      << diff.out;
  // S2/E1, S2/E2 and S7/E1, each counted as an episode of its own.
  EXPECT_NE(diff.out.find("DominantServiceLine: 3 episodes moved\n  3  9 -> 11\n"),
            std::string::npos)
      << diff.out;

  // Keys, each value old and new, then ServiceLine old and new; in NEW's order.
  EXPECT_EQ(ReadFile(Path("moved.csv")),
            "SpellId,Id,Old.Spell.DominantNpoc,New.Spell.DominantNpoc,"
            "Old.Spell.DominantServiceLine,New.Spell.DominantServiceLine,Old.DominantNpoc,"
            "New.DominantNpoc,Old.DominantServiceLine,New.DominantServiceLine,Old.ServiceLine,"
            "New.ServiceLine\n"
            "S1,E2,A01,A01,10,10,B01,A01,SL03,SL03,SL03;SL03,SL03;SL03\n"
            "S2,E1,A01,A01,10,10,A02,A02,9,11,10;9,10;11\n"
            "S2,E2,A01,A01,10,10,A02,A02,9,11,9,11\n"
            "S3,E1,B01,A01,SL03,SL03,B01,A01,SL03,SL03,SL03;SL03,SL03;SL03\n"
            "S6,E1,B01,A01,SL03,SL03,B01,A01,SL03,SL03,SL03;SL03,SL03;SL03\n"
            "S6,E2,B01,A01,SL03,SL03,B01,A01,SL03,SL03,SL03;SL03,SL03;SL03\n"
            "S7,E1,A02,A02,9,11,A02,A02,9,11,9,11\n");

  const std::string json = ReadFile(Path("diff.json"));
  rapidjson::Document summary;
  summary.Parse(json.c_str());
  ASSERT_TRUE(summary.IsObject()) << json;
  EXPECT_EQ(summary["Records"]["Changed"].GetUint64(), 7u);
  // Flattens the move tables into one line each, with every move as old>new, its count and its
  // first example, so that a single comparison checks values, counts and order.
  std::string moves;
  for (const auto& table : summary["Moves"].GetArray()) {
    moves += std::string(table["Column"].GetString()) + " of " + table["Of"].GetString() + ":";
    for (const auto& move : table["Transitions"].GetArray()) {
      moves += std::string(" ") + move["Old"].GetString() + ">" + move["New"].GetString() + " " +
               std::to_string(move["Count"].GetUint64()) + " first " +
               move["Examples"][0]["SpellId"].GetString() + "/" +
               move["Examples"][0]["Id"].GetString();
    }
    moves += "\n";
  }
  // DominantNpoc moves in S1/E2, S3/E1, S6/E1 and S6/E2, and DominantServiceLine in the three
  // episodes named above; no episode is in both, so 4 + 3 gives the 7 changed records. Each first
  // example is the earliest such record in NEW's order.
  EXPECT_EQ(moves,
            "Spell.DominantNpoc of spells: B01>A01 2 first S3/E1\n"
            "Spell.DominantServiceLine of spells: 9>11 1 first S7/E1\n"
            "DominantNpoc of episodes: B01>A01 4 first S1/E2\n"
            "DominantServiceLine of episodes: 9>11 3 first S2/E1\n");

  // The page: self-contained, drawn from the same document.
  const std::string page = ReadFile(Path("diff.html"));
  EXPECT_NE(page.find("<svg class=\"chart\" id=\"moves-chart\""), std::string::npos);
  EXPECT_NE(page.find("id=\"moves-DominantNpoc-table\""), std::string::npos);
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
  // Counts the places where the text stands in the page, moving on one character after each find.
  auto count = [&page](const std::string& text) {
    size_t n = 0;
    for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++n;
    return n;
  };
  // The namespace attribute of an SVG element contains "http" once, so equal counts mean that it
  // appears nowhere else in the page.
  EXPECT_EQ(count("http"), count("xmlns=\"http://www.w3.org/2000/svg\""));  // no address to fetch
  const std::string open = "<script type=\"application/json\" id=\"diff-data\">";
  // The embedded data begins right after its opening tag and runs to the next closing script tag;
  // it has to match the --json file byte for byte.
  const size_t data = page.find(open) + open.size();
  EXPECT_EQ(page.substr(data, page.find("</script>", data) - data), json);
}

TEST_F(ZebDiff, AnOutputAgainstItselfAndItsJsonLinesShowsNoChange) {
  // The second round sets CSV against JSON Lines, so a value read differently from the two formats
  // would show up as a change.
  for (const char* other : {"old.csv", "old.jsonl"}) {
    SCOPED_TRACE(other);
    const ZebRun diff = RunBuiltZeb({"diff", Path("old.csv"), Path(other), "-o", Path("none.csv")});
    EXPECT_EQ(diff.status, 0) << diff.err;
    // The same 10 records as in the test above, now all unchanged.
    EXPECT_NE(diff.out.find("records: 10 unchanged, 0 changed, 0 only in OLD, 0 only in NEW\n"),
              std::string::npos)
        << diff.out;
    // The file of changed records is written all the same. Its first line feed being its last
    // character shows that it holds one line.
    EXPECT_NE(diff.out.find("no change"), std::string::npos);
    // The header alone.
    EXPECT_EQ(ReadFile(Path("none.csv")).find('\n') + 1, ReadFile(Path("none.csv")).size());
  }
}

// - reads one output from standard input (a pipe: no size to go by, no
// name to tell its format), named "standard input"; it prints what the
// same comparison of the files prints.
TEST_F(ZebDiff, OneOutputFromStandardInput) {
  // OLD in another order too (held for the join): its data lines reversed.
  const std::string old = ReadFile(Path("old.csv"));
  // Where the data lines begin, just after the header.
  const size_t body = old.find('\n') + 1;
  std::vector<std::string> lines;
  // Each piece keeps its line feed. The loop relies on the output ending with one: otherwise find
  // would return npos, and npos + 1 wraps to 0, starting over from the header.
  for (size_t at = body; at < old.size(); at = old.find('\n', at) + 1)
    lines.push_back(old.substr(at, old.find('\n', at) + 1 - at));
  // The header stays in front, since the columns are told by it; only the records change places.
  std::string reversed = old.substr(0, body);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) reversed += *line;
  WriteFile(Path("old-reversed.csv"), reversed);

  // One comparison, and which of its two sides goes through standard input.
  struct Case {
    std::string old;
    std::string now;
    bool oldPiped;
  } cases[] = {
      {"old.csv", "new.csv", true},
      {"old-reversed.csv", "new.csv", true},
      {"old.csv", "new.csv", false},
  };
  for (const Case& test : cases) {
    const std::string piped = test.oldPiped ? test.old : test.now;
    SCOPED_TRACE(piped);
    // The same comparison run on files provides the expected text, so no counts need to be written
    // out here.
    const ZebRun files = RunBuiltZeb({"diff", Path(test.old), Path(test.now)});
    ASSERT_EQ(files.status, 1) << files.err;
    std::string expected = files.out;
    // The path of the piped side is the one thing that may differ: where it was named, the output
    // has to say "standard input".
    expected.replace(expected.find(Path(piped)), Path(piped).size(), "standard input");
    const ZebRun diff = RunBuiltZeb(
        {"diff", test.oldPiped ? "-" : Path(test.old), test.oldPiped ? Path(test.now) : "-"},
        ReadFile(Path(piped)));
    EXPECT_EQ(diff.status, 1) << diff.err;
    EXPECT_EQ(diff.out, expected);
  }
  // JSON Lines told by its first character; the changed records to
  // standard output beside a piped input, the counts to standard error.
  const ZebRun files =
      RunBuiltZeb({"diff", Path("old.csv"), Path("new.csv"), "-o", Path("files-moved.csv")});
  // Here OLD has neither a name nor a CSV header to go by, and standard output is taken by the
  // changed records.
  const ZebRun jsonLines =
      RunBuiltZeb({"diff", "-", Path("new.csv"), "-o", "-"}, ReadFile(Path("old.jsonl")));
  EXPECT_EQ(jsonLines.status, 1) << jsonLines.err;
  // Matches the file made from the two CSV outputs, which shows both that JSON Lines yields the
  // same records and that no counts slipped into standard output.
  EXPECT_EQ(jsonLines.out, ReadFile(Path("files-moved.csv")));
  EXPECT_NE(jsonLines.err.find("OLD standard input: 10 records (JSON Lines, APC)\n"),
            std::string::npos)
      << jsonLines.err;
}

TEST_F(ZebDiff, RefusedOutputsAndOptions) {
  // None of Spell.DominantNpoc, Spell.DominantServiceLine and ServiceLine is among these columns,
  // which is what makes it an output of mode NAC.
  WriteFile(Path("nac-out.csv"),
            "SpellId,Id,Spell.Success,Success,DominantNpoc,DominantServiceLine,Errors\n"
            "S1,E1,true,true,F03,OP990,\n");
  // The arguments and the whole of standard error they must bring. The hint to --help ends the
  // usage errors; the file that cannot be opened goes without it, though it exits with 2 as well.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"diff", Path("old.csv"), Path("nac-out.csv")},
       "zeb diff: OLD " + Path("old.csv") + " is an output of mode APC and NEW " +
           Path("nac-out.csv") +
           " one of mode NAC: zeb diff compares two outputs of one mode (see 'zeb diff --help')\n"},
      {{"diff", Path("old.csv")},
       "zeb diff: give the two outputs to compare: zeb diff OLD NEW (see 'zeb diff --help')\n"},
      {{"diff", Path("old.csv"), Path("missing.csv")},
       "zeb diff: cannot open NEW " + Path("missing.csv") + ": No such file or directory\n"},
      {{"diff", Path("old.csv"), Path("new.xlsx")},
       "zeb diff: NEW " + Path("new.xlsx") +
           ": zeb diff reads outputs written as CSV or JSON Lines, not .xlsx (group again with "
           "-o FILE.csv) (see 'zeb diff --help')\n"},
      {{"diff", Path("old.csv"), Path("new.csv"), "-o", Path("old.csv")},
       "zeb diff: -o " + Path("old.csv") + " is OLD too (see 'zeb diff --help')\n"},
      {{"diff", "-", "-"},
       "zeb diff: standard input (-) can be OLD or NEW, not both (see 'zeb diff --help')\n"},
  };
  for (const Case& test : cases) {
    // Names the last argument when a case fails, since the checks below are the same for all of
    // them.
    SCOPED_TRACE(test.args.back());
    const ZebRun diff = RunBuiltZeb(test.args);
    EXPECT_EQ(diff.status, 2);
    // Compared in full, so an extra line or a second message would fail the case too.
    EXPECT_EQ(diff.err, test.err);
    EXPECT_EQ(diff.out, "");
  }
}

}  // namespace
}  // namespace zeb::testing
