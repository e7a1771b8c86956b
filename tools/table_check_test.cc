// The table check on the small consistent "grouping" set, and on copies of
// it broken in one way each: every problem is found, at its file and line.
#include "tools/table_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/loaded_plugin.h"
#include "client/table_setup.h"
#include "testing/test_support.h"

namespace zeb {
namespace {

using testing::FixturePath;
using testing::ReadFile;
using testing::TempDir;
using testing::TestKey;
using testing::WriteEncryptedTable;

std::vector<std::string> Lines(const std::string& table) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(FixturePath("grouping/" + table)));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Ends every line with a newline, the last one included, so a fixture without a final newline
// gains one. No lines give an empty text.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The fixture table with line `number` (from 1) replaced, or removed when
// replacement is null, or a line inserted before it.
std::string WithLine(const std::string& table, size_t number, const char* replacement,
                     bool insert = false) {
  // The number must lie within the table, since nothing here checks it; only an insertion may also
  // use one past the last line, which appends. An insertion needs a non-null text: the insert flag
  // is tested first, and a null pointer would then be turned into a string.
  std::vector<std::string> lines = Lines(table);
  if (insert) {
    lines.insert(lines.begin() + static_cast<long>(number) - 1, replacement);
  } else if (replacement == nullptr) {
    lines.erase(lines.begin() + static_cast<long>(number) - 1);
  } else {
    lines[number - 1] = replacement;
  }
  return Join(lines);
}

// Drops every line that begins with the prefix, wherever it stands. Callers end the prefix with
// the comma after the first cell, so that only rows with exactly that name go and not those whose
// name merely starts the same way.
std::string Without(const std::string& table, const std::string& prefix) {
  std::vector<std::string> kept;
  for (const std::string& line : Lines(table)) {
    if (line.rfind(prefix, 0) != 0) kept.push_back(line);
  }
  return Join(kept);
}

// Uses the unmarked form, without "error: " or "warning: ", so that each text starts with the
// file, the line if there is one, and then the message. The expected strings are written in that
// form.
std::vector<std::string> Problems(const TableCheckReport& report) {
  std::vector<std::string> shown;
  for (const TableProblem& problem : report.problems) shown.push_back(FormatProblem(problem));
  return shown;
}

// Guards against false alarms: a sound set must give no problem at all, not even a warning.
TEST(TableCheck, AConsistentSetIsOk) {
  TempDir dir;
  testing::BuildTableSet("grouping", dir.path());
  // A row without a service line may name rules that do not exist.
  WriteEncryptedTable(
      dir.path(), "TriggerAndRulesToHrg.csv.enc",
      WithLine("TriggerAndRulesToHrg.csv", 3, "APC,Default,11,NoRule,,,NoGate,", true), TestKey());
  const TableCheckReport report = CheckTables(dir.path(), TestKey());
  EXPECT_TRUE(report.ok()) << ::testing::PrintToString(Problems(report));
  // The 7 trigger rows include the one inserted above: the scan counts a row as soon as it is
  // read, before the check passes over it for having no service line. The heading is not counted.
  // The last two tables show no names in brackets because their name count is 0.
  EXPECT_EQ(
      FormatSizes(report),
      "ok: ValidationLists 21 rows (10 lists), Lists 13 rows (8 lists), RuleDefs 4 rows (4 rules), "
      "TriggerAndRulesToHrg 7 rows (2 grouping sets), ServiceLineToNPoC 3 rows, "
      "ServiceLineToOutputCode 4 rows");
}

// Looks for the expected problem anywhere in the report, not at its head, because one break can
// cause several: cutting Lists short also takes away lists that rules and modes name.
TEST(TableCheck, FindsEachKindOfProblemWhereItIs) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> breakIt;
    const char* expected;  // the start of one of the problems reported
  };
  // Returns a function instead of writing at once, since the directory exists only when the loop
  // reaches the case. The text is captured by value because it must outlive this call; the file
  // name is kept as a pointer, which suits the string literals passed here.
  auto write = [](const char* file, std::string text) {
    return
        [file, text](const std::string& dir) { WriteEncryptedTable(dir, file, text, TestKey()); };
  };
  const Case cases[] = {
      {"missing file",
       [](const std::string& dir) { std::remove((dir + "ServiceLineToNPoC.csv.enc").c_str()); },
       "ServiceLineToNPoC.csv.enc: missing file"},
      {"short row in the middle", write("Lists.csv.enc", WithLine("Lists.csv", 2, "Site,Z942")),
       "Lists.csv.enc:2: 2 fields where the table has 3: the table ends here and the 11 rows after "
       "it are never "
       "read"},
      {"long last row",
       write("ServiceLineToNPoC.csv.enc", WithLine("ServiceLineToNPoC.csv", 3, "SL03,B01,x")),
       "ServiceLineToNPoC.csv.enc:3: 3 fields where the table has 2: the table ends here, and this "
       "row is not "
       "read"},
      {"line numbers count the lines of a quoted cell",
       write("ValidationLists.csv.enc", "ADMIMETH,\"11\n\"\nADMIMETH,21,x\nAge,25\n"),
       "ValidationLists.csv.enc:3: 3 fields where the table has 2"},
      {"empty line", write("ServiceLineToOutputCode.csv.enc", "SL01,10\n\nSL02,9\n"),
       "ServiceLineToOutputCode.csv.enc:2: empty line: the table ends here and the 1 row after it "
       "is never read"},
      {"unknown operator",
       write("RuleDefs.csv.enc",
             WithLine("RuleDefs.csv", 3, "Bogus,Sometimes,Diagnosis,,,,", true)),
       "RuleDefs.csv.enc:3: unknown operator \"Sometimes\" in the rule \"Bogus\""},
      {"list that does not exist",
       write("RuleDefs.csv.enc",
             WithLine("RuleDefs.csv", 5, "Broken,DataItemInList,Diagnosis,,,,NoSuchList", true)),
       "RuleDefs.csv.enc:5: the rule \"Broken\" names the list \"NoSuchList\""},
      {"from is not a number",
       write("RuleDefs.csv.enc", WithLine("RuleDefs.csv", 1, "Always,True,,x,,,Default")),
       "RuleDefs.csv.enc:1: column 4 (from) \"x\" of the rule \"Always\" is not a number"},
      {"threshold is not a number",
       write("RuleDefs.csv.enc",
             WithLine("RuleDefs.csv", 4, "CardiacProcedure,DGVPInList,Procedure,,,1e3,CardProc")),
       "RuleDefs.csv.enc:4: column 6 (threshold) \"1e3\""},
      {"list value is not a number",
       write("Lists.csv.enc", WithLine("Lists.csv", 12, "Resp,J189,1.5")),
       "Lists.csv.enc:12: the value \"1.5\" of \"J189\" in the list \"Resp\" is not a number"},
      {"entry rule that does not exist",
       write("TriggerAndRulesToHrg.csv.enc",
             WithLine("TriggerAndRulesToHrg.csv", 8, "NAC,Default,3,NoRule,SL02,,Always,", true)),
       "TriggerAndRulesToHrg.csv.enc:8: the entry rule \"NoRule\" of the service line \"SL02\""},
      {"gate rule that does not exist",
       write(
           "TriggerAndRulesToHrg.csv.enc",
           WithLine("TriggerAndRulesToHrg.csv", 2, "APC,Default,10,PrimaryCardiac,SL01,,NoGate,")),
       "TriggerAndRulesToHrg.csv.enc:2: the gate rule \"NoGate\""},
      {"a row in the heading line",
       write("TriggerAndRulesToHrg.csv.enc", WithLine("TriggerAndRulesToHrg.csv", 1, nullptr)),
       "TriggerAndRulesToHrg.csv.enc:1: the first line is the heading and never read, yet it holds "
       "a row"},
      {"missing mode list", write("Lists.csv.enc", Without("Lists.csv", "HV_dom_sp,")),
       "Lists.csv.enc: the list \"HV_dom_sp\" is missing: the APC mode cannot be prepared"},
      {"missing modifier list", write("Lists.csv.enc", Without("Lists.csv", "Approach,")),
       "Lists.csv.enc: the list \"Approach\" is missing: the APC mode cannot be prepared"},
      {"missing validation list",
       write("ValidationLists.csv.enc", Without("ValidationLists.csv", "REFSOURC,")),
       "ValidationLists.csv.enc: the validation list \"REFSOURC\" is missing: NAC leave "
       "\"REFSOURC\" unvalidated"},
      {"missing identification table",
       write("TriggerAndRulesToHrg.csv.enc", Without("TriggerAndRulesToHrg.csv", "NAC,")),
       "TriggerAndRulesToHrg.csv.enc: no rows for the grouping set \"NAC\", variant \"Default\""},
      {"another key",
       [](const std::string& dir) {
         // The other key has the right length, so enciphering works as usual; the check still
         // reads with the test key and gets noise from the first line on.
         WriteEncryptedTable(dir, "Lists.csv.enc", ReadFile(FixturePath("grouping/Lists.csv")),
                             "0123456789abcdef");
       },
       "Lists.csv.enc:1: does not decipher to text"},
      {"not whole cipher blocks",
       [](const std::string& dir) {
         // Takes the enciphered bytes already in the directory, not the fixture text, because the
         // cut has to fall inside a cipher block. 48 bytes less 3 leave 45, and 45 % 8 is 5. The
         // start stays intact, so the table still passes as text and the length is what gets
         // reported.
         std::string text = ReadFile(dir + "ServiceLineToOutputCode.csv.enc");
         testing::WriteFile(dir + "ServiceLineToOutputCode.csv.enc",
                            text.substr(0, text.size() - 3));
       },
       "ServiceLineToOutputCode.csv.enc: is 45 bytes long, not a whole number of 8-byte cipher "
       "blocks"},
  };
  // Each case gets a new directory with the whole set, so one break cannot show up in the next
  // case.
  for (const Case& c : cases) {
    TempDir dir;
    testing::BuildTableSet("grouping", dir.path());
    c.breakIt(dir.path());
    const std::vector<std::string> problems = Problems(CheckTables(dir.path(), TestKey()));
    bool found = false;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; the expected strings may therefore leave out the end of a message.
    for (const std::string& problem : problems) found = found || problem.rfind(c.expected, 0) == 0;
    EXPECT_TRUE(found) << c.name << "\nexpected: " << c.expected
                       << "\ngot: " << ::testing::PrintToString(problems);
  }
}

// Broken table sets, each checked and prepared the way zeb group prepares
// them (through the built plug-in): the check marks a problem fatal exactly
// when preparing fails, leads with the one zeb group names, and keeps
// whatever does not stop preparing a warning.
TEST(TableCheck, FatalExactlyWhenPreparingFailsAndFirstAsZebGroupSays) {
  // Two independent preparations are compared here: the one CheckTables runs on its own processor,
  // and the one made through the loaded plug-in.
  std::unique_ptr<LoadedPlugin> plugin;
  const Status loaded = LoadedPlugin::Load(testing::PluginPath(), &plugin);
  // Stops the test at once, since every case below dereferences the plug-in.
  ASSERT_TRUE(loaded.ok()) << loaded.ToString();
  testing::ScopedTestKey key;
  // Makes a failed PrepareTables word its error through the same check, which is what lets the two
  // texts be compared below.
  SetTableDiagnosis(DiagnoseTables);  // as the zeb program does

  auto write = [](const char* file, std::string text) {
    return
        [file, text](const std::string& dir) { WriteEncryptedTable(dir, file, text, TestKey()); };
  };
  auto underAnotherKey = [](std::vector<const char*> files) {
    return [files](const std::string& dir) {
      for (const char* file : files) {
        // Cuts the four characters of ".enc" to find the plain fixture: "Lists.csv.enc" has 13,
        // and the first 9 give "Lists.csv". Names passed in must end that way.
        const std::string plain(file, std::strlen(file) - 4);
        WriteEncryptedTable(dir, file, ReadFile(FixturePath("grouping/" + plain)),
                            "0123456789abcdef");
      }
    };
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> breakIt;
    const char* first;  // the start of the first problem: the fatal one, else a warning
    // Stands for two expectations at once: that preparing fails, and that the report leads with a
    // fatal problem.
    bool fatal;
  };
  // The problem that leads need not be in the table that was broken: Lists cut after three good
  // rows ends cleanly, so the first complaint is the rule in RuleDefs that names a list now gone.
  // A table under another key is fatal only if preparing fails as well, hence the differing
  // results for Lists and for the output codes.
  const Case cases[] = {
      {"missing file", [](const std::string& dir) { std::remove((dir + "Lists.csv.enc").c_str()); },
       "Lists.csv.enc: missing file", true},
      {"a directory in place of a file",
       [](const std::string& dir) {
         // The file has to go first, because mkdir fails on a name that is already taken.
         std::remove((dir + "RuleDefs.csv.enc").c_str());
         mkdir((dir + "RuleDefs.csv.enc").c_str(), 0755);
       },
       "RuleDefs.csv.enc: is a directory", true},
      {"a rule naming a list that does not exist",
       write("RuleDefs.csv.enc",
             WithLine("RuleDefs.csv", 3, "Broken,DataItemInList,Diagnosis,,,,NoSuchList", true)),
       "RuleDefs.csv.enc:3: the rule \"Broken\" names the list \"NoSuchList\"", true},
      {"an entry rule that does not exist",
       write("TriggerAndRulesToHrg.csv.enc",
             WithLine("TriggerAndRulesToHrg.csv", 4, "APC,Default,2,NoRule,SL02,,Always,", true)),
       "TriggerAndRulesToHrg.csv.enc:4: the entry rule \"NoRule\"", true},
      {"a gate rule that does not exist",
       write("TriggerAndRulesToHrg.csv.enc",
             WithLine("TriggerAndRulesToHrg.csv", 6, "APC,Default,9,AnyResp,SL03,,NoGate,")),
       "TriggerAndRulesToHrg.csv.enc:6: the gate rule \"NoGate\"", true},
      {"a list only APC needs", write("Lists.csv.enc", Without("Lists.csv", "HV_dom_sp,")),
       "Lists.csv.enc: the list \"HV_dom_sp\" is missing: the APC mode cannot be prepared", true},
      {"a list both modes need", write("Lists.csv.enc", Without("Lists.csv", "ProcHier,")),
       "Lists.csv.enc: the list \"ProcHier\" is missing: the APC mode cannot be prepared", true},
      {"the NAC identification table",
       write("TriggerAndRulesToHrg.csv.enc", Without("TriggerAndRulesToHrg.csv", "NAC,")),
       "TriggerAndRulesToHrg.csv.enc: no rows for the grouping set \"NAC\"", true},
      {"Lists cut short before the lists the rules name",
       write("Lists.csv.enc", "Approach,Y751,3\nSite,Z942\nProcHier,K401,10\n"),
       "RuleDefs.csv.enc:2: the rule \"PrimaryCardiac\" names the list \"Cardiac\"", true},
      // Under another key a table is reported once, and nothing is inferred
      // from it (its lists missing, the rules naming them).
      {"Lists under another key", underAnotherKey({"Lists.csv.enc"}),
       "Lists.csv.enc:1: does not decipher to text", true},
      {"all six under another key",
       underAnotherKey({"ValidationLists.csv.enc", "Lists.csv.enc", "RuleDefs.csv.enc",
                        "TriggerAndRulesToHrg.csv.enc", "ServiceLineToNPoC.csv.enc",
                        "ServiceLineToOutputCode.csv.enc"}),
       "ValidationLists.csv.enc:1: does not decipher to text", true},
      // What only cuts a table short, or leaves a field unchecked, prepares.
      {"output codes under another key", underAnotherKey({"ServiceLineToOutputCode.csv.enc"}),
       "ServiceLineToOutputCode.csv.enc:1: does not decipher to text", false},
      {"a long row in the middle",
       write("ServiceLineToNPoC.csv.enc", WithLine("ServiceLineToNPoC.csv", 2, "SL02,A02,x")),
       "ServiceLineToNPoC.csv.enc:2: 3 fields where the table has 2: the table ends here", false},
      {"an empty line", write("ServiceLineToOutputCode.csv.enc", "SL01,10\n\nSL02,9\n"),
       "ServiceLineToOutputCode.csv.enc:2: empty line", false},
      {"an unknown operator",
       write("RuleDefs.csv.enc",
             WithLine("RuleDefs.csv", 3, "Bogus,Sometimes,Diagnosis,,,,", true)),
       "RuleDefs.csv.enc:3: unknown operator", false},
      {"a value that is not a number",
       write("Lists.csv.enc", WithLine("Lists.csv", 12, "Resp,J189,1.5")),
       "Lists.csv.enc:12: the value \"1.5\"", false},
      {"a missing validation list",
       write("ValidationLists.csv.enc", Without("ValidationLists.csv", "SEX,")),
       "ValidationLists.csv.enc: the validation list \"SEX\" is missing: APC and NAC leave \"SEX\" "
       "unvalidated",
       false},
      {"a row in the heading line",
       write("TriggerAndRulesToHrg.csv.enc", WithLine("TriggerAndRulesToHrg.csv", 1, nullptr)),
       "TriggerAndRulesToHrg.csv.enc:1: the first line is the heading", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::BuildTableSet("grouping", dir.path());
    c.breakIt(dir.path());
    const TableCheckReport report = CheckTables(dir.path(), TestKey());
    TableChoice choice;
    choice.directory = dir.path();
    const Status preparing = PrepareTables(*plugin, choice);
    const bool prepared = preparing.ok();
    const std::string why = preparing.ToString();

    EXPECT_EQ(prepared, !c.fatal) << c.name;
    // Must stop here when there is nothing to look at: front() on an empty vector is undefined.
    ASSERT_FALSE(report.problems.empty()) << c.name;
    const std::string first = FormatProblem(report.problems.front());
    EXPECT_EQ(first.rfind(c.first, 0), 0u)
        << c.name << "\nexpected: " << c.first << "\ngot: " << first;
    size_t fatal = 0;
    // Each flag adds 0 or 1, so the sum is the number of fatal problems; the order check below
    // uses it as a boundary.
    for (const TableProblem& problem : report.problems) fatal += problem.fatal;
    if (prepared) {
      EXPECT_EQ(fatal, 0u) << c.name << ": " << ::testing::PrintToString(Problems(report));
      continue;
    }
    // Fatal() looks only at the first problem, so a non-null result also proves that a fatal one
    // leads.
    ASSERT_NE(report.Fatal(), nullptr) << c.name;
    // zeb group: "cannot load the tables in DIR: " and this.
    EXPECT_EQ(why.substr(0, first.size()), first) << c.name;
    // The fatal problems all come before the warnings.
    for (size_t i = 0; i < report.problems.size(); ++i) {
      // With 2 fatal problems out of 5, indexes 0 and 1 must be fatal and 2 to 4 must not; a
      // warning placed between them fails at its own index.
      EXPECT_EQ(report.problems[i].fatal, i < fatal)
          << c.name << ": " << FormatProblem(report.problems[i], true);
    }
  }
}

// The set itself is sound, so the one problem can come only from the key: the check returns before
// it opens a table or prepares a processor.
TEST(TableCheck, AKeyOfTheWrongLengthOpensNothing) {
  TempDir dir;
  testing::BuildTableSet("grouping", dir.path());
  const TableCheckReport report = CheckTables(dir.path(), "short");
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(FormatProblem(report.problems[0]),
            "the table key is 5 bytes long; it must be 16 (no table can be opened)");
}

}  // namespace
}  // namespace zeb
