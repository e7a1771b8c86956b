// The six table loaders and Load, from tables enciphered at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "refdata/reference_data.h"
#include "testing/test_support.h"

namespace zeb {
namespace {

using testing::BuildTableSet;
using testing::ScopedEnv;
using testing::ScopedTestKey;
using testing::TempDir;
using testing::TestKey;
using testing::WriteFile;

using Tables = std::map<std::string, std::string>;

// One row in every table, all six files present.
Tables BaseTables() {
  // The rows lean on each other: the trigger row names R as both entry rule and gate, and SL1 has
  // a row in both service-line tables. The trigger file alone starts with a heading line, because
  // its loader drops the first line.
  return {
      {"ValidationLists.csv", "V,1\n"},
      {"Lists.csv", "L,A,5\n"},
      {"RuleDefs.csv", "R,True,,,,,Default\n"},
      {"TriggerAndRulesToHrg.csv",
       "Set,Variant,Key,Rule,ServiceLine,,Gate,\nAPC,Default,1,R,SL1,,R,\n"},
      {"ServiceLineToNPoC.csv", "SL1,NPOC1\n"},
      {"ServiceLineToOutputCode.csv", "SL1,OUT1\n"},
  };
}

// A change replaces the whole text of a file and adds no rows to it. A test that swaps
// RuleDefs.csv must therefore keep R defined or swap the trigger table too, since the base trigger
// row names R and an undefined rule ends the load.
Tables With(Tables tables, const Tables& changes) {
  for (const auto& [name, csv] : changes) tables[name] = csv;
  return tables;
}

// Checks all six tables, so that a test can show a failed load has also cleared what an earlier
// load had stored.
bool AllEmpty(const ReferenceData& data) {
  return data.validationLists().empty() && data.lists().empty() && data.ruleDefs().empty() &&
         data.triggerAndRulesToHrg().empty() && data.serviceLineToNPoC().empty() &&
         data.serviceLineToOutputCode().empty();
}

class LoadTest : public ::testing::Test {
 protected:
  // Writes the tables into a fresh directory and loads it with the test key.
  bool LoadTables(const Tables& tables) {
    // The directory is kept in the fixture and outlives this call, because some tests load again
    // from dir_->path().
    dir_ = std::make_unique<TempDir>();
    BuildTableSet(tables, dir_->path());
    // Only success or failure is passed on; tests that compare the error text call Load
    // themselves.
    return data_.Load(dir_->path(), TestKey()).ok();
  }

  std::unique_ptr<TempDir> dir_;
  // One object serves all the loads of a test, so a second load starts from filled tables and
  // anything left over would show.
  ReferenceData data_;
};

TEST_F(LoadTest, PlainTables) {
  // A row with the wrong number of fields ends its table but does not fail the load. Each such row
  // is followed by a good one (V,3 and L,F,9 and S4) whose absence below shows that reading
  // stopped there.
  ASSERT_TRUE(LoadTables(
      With(BaseTables(),
           {{"ValidationLists.csv", "V,1\nV,1\nV,2\n,\nW,x,y\nV,3\n"},
            {"Lists.csv",
             "L,A,5\nL,A,7\nL,B,\nL,C,x\nL,D,1.5\nL,E,+12\n,,3\nM,Z,-2147483648\n"
             "M,Y,2147483648\nshort,row\nL,F,9\n"},
            {"ServiceLineToNPoC.csv", "S1,N1\n,N0\nS2,\nS1,N1b\nS3,a,b\nS4,N4\n"},
            {"ServiceLineToOutputCode.csv", "S1,O1\n,O0\nS2,\nS1,O1b\nS3,a,b\nS4,O4\n"}})));

  const ValidationList* v = data_.FindValidationList("V");
  ASSERT_NE(v, nullptr);
  // V,1 appears twice and counts once, and V,3 comes after the row that ends the table, which
  // leaves 1 and 2.
  EXPECT_EQ(v->size(), 2u);
  EXPECT_TRUE(v->Contains("1") && v->Contains("2"));
  ASSERT_NE(data_.FindValidationList(""), nullptr);  // empty texts are stored
  EXPECT_TRUE(data_.FindValidationList("")->Contains(""));
  EXPECT_EQ(data_.FindValidationList("W"), nullptr);  // three fields end the table
  EXPECT_EQ(data_.validationLists().size(), 2u);

  const ValueList* l = data_.FindList("L");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Find("A"), 7);  // the later row wins
  // A value that is empty, not a number or not whole reads as -1, while a leading plus sign is
  // accepted, as E shows.
  EXPECT_EQ(l->Find("B"), -1);
  EXPECT_EQ(l->Find("C"), -1);
  EXPECT_EQ(l->Find("D"), -1);
  EXPECT_EQ(l->Find("E"), 12);
  EXPECT_FALSE(l->Contains("F"));  // after the short row
  ASSERT_NE(data_.FindList(""), nullptr);
  EXPECT_EQ(data_.FindList("")->Find(""), 3);
  EXPECT_EQ(data_.FindList("M")->Find("Z"), std::numeric_limits<int32_t>::min());
  // 2147483648 is one above the largest int32_t; it gives -1 and does not wrap round to the
  // minimum that Z holds.
  EXPECT_EQ(data_.FindList("M")->Find("Y"), -1);

  for (const ServiceLineTable* table :
       {&data_.serviceLineToNPoC(), &data_.serviceLineToOutputCode()}) {
    const bool npoc = table == &data_.serviceLineToNPoC();
    // Both files have the same shape. The later S1 row replaces the first, the row without a
    // service line is dropped, S2 keeps its empty code, and the three fields of S3 end the table
    // before S4.
    const ServiceLineTable expected = npoc ? ServiceLineTable{{"S1", "N1b"}, {"S2", ""}}
                                           : ServiceLineTable{{"S1", "O1b"}, {"S2", ""}};
    EXPECT_EQ(*table, expected) << (npoc ? "NPoC" : "output code");
  }
  EXPECT_EQ(*data_.FindNpoc("S1"), "N1b");
  EXPECT_EQ(*data_.FindOutputCode("S1"), "O1b");
}

TEST_F(LoadTest, RuleDefs) {
  // The columns are rule name, operator, data item, from, to, threshold and list. Rows with an
  // unknown operator or an empty name are skipped and reading goes on, which the third clause of
  // R, placed after both, depends on.
  ASSERT_TRUE(LoadTables(With(BaseTables(), {{"RuleDefs.csv",
                                              "R,DataItemInList,Diagnosis,1,3,,L\n"
                                              "R,True,,,,,Default\n"
                                              "X,NoSuchOperator,Diagnosis,1,1,,L\n"
                                              "Q,datAitemInlist,SEX,x,2,3,\n"
                                              "T1,SumListValues,Diagnosis,,,70000,L\n"
                                              "T2,SumListValues,Diagnosis,2,,-1,L\n"
                                              "T3,SumListValues,Diagnosis,4,5,2147483648,L\n"
                                              ",True,,,,,\n"
                                              "R,True,,,,,\n"
                                              "E,True,a,b,c,d,e,f\n"
                                              "After,True,,,,,\n"}})));
  constexpr int32_t kEnd = std::numeric_limits<int32_t>::max();
  // Clauses are compared with this pointer, not with a copy of the list: a clause points into the
  // lists of the same ReferenceData, so Lists.csv has to be loaded before RuleDefs.csv.
  const ValueList* l = data_.FindList("L");

  const RuleDefinition* r = data_.FindRule("R");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "R");
  ASSERT_EQ(r->clauses.size(), 3u);  // rows of one rule need not be adjacent
  const RuleClause& first = r->clauses[0];
  EXPECT_EQ(first.kind, RuleKind::DataItemInList);
  EXPECT_EQ(first.dataItem, "Diagnosis");
  EXPECT_EQ(first.oldDataItem, "DiagnosisOld");
  EXPECT_EQ(first.dataItemType, FieldType::TextList);
  EXPECT_EQ(first.from, 1);
  EXPECT_EQ(first.to, 3);
  EXPECT_EQ(first.threshold, 0);
  EXPECT_EQ(first.list, l);
  EXPECT_EQ(first.listName, "L");
  const RuleClause& second = r->clauses[1];
  EXPECT_EQ(second.kind, RuleKind::True);
  // The list name Default stands for no list: the pointer stays null while the name is kept as
  // written. An empty list name, as in the third clause, gives a null pointer as well.
  EXPECT_EQ(second.list, nullptr);
  EXPECT_EQ(second.listName, "Default");
  EXPECT_EQ(second.dataItemType, FieldType::Unknown);
  // Empty from and to: the window runs from 1 to the end of the list.
  EXPECT_EQ(second.from, 1);
  EXPECT_EQ(second.to, kEnd);
  EXPECT_EQ(second.threshold, 0);
  EXPECT_EQ(r->clauses[2].list, nullptr);

  EXPECT_EQ(data_.FindRule("X"), nullptr);  // unknown operator
  const RuleDefinition* q = data_.FindRule("Q");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->clauses[0].kind, RuleKind::DataItemInList);  // operator case ignored
  EXPECT_EQ(q->clauses[0].dataItemType, FieldType::Text);
  // One column that is not a number voids all three.
  EXPECT_EQ(q->clauses[0].from, 1);
  // The x in the from column also discards the valid 2 and 3, so the clause falls back to from 1,
  // to 1 and threshold 0. An empty column is different: there, to would become kEnd.
  EXPECT_EQ(q->clauses[0].to, 1);
  EXPECT_EQ(q->clauses[0].threshold, 0);

  const RuleClause& t1 = data_.FindRule("T1")->clauses.at(0);
  // 70000 fits an int32_t, so the row's numbers count as valid, and only then is it narrowed:
  // 70000 - 65536 = 4464.
  EXPECT_EQ(t1.threshold, 4464);  // 70000 kept in 16 bits
  EXPECT_EQ(t1.from, 1);
  EXPECT_EQ(t1.to, kEnd);
  const RuleClause& t2 = data_.FindRule("T2")->clauses.at(0);
  EXPECT_EQ(t2.threshold, -1);
  // Each empty column gets its own default: from keeps the given 2 and only to becomes the end of
  // the list.
  EXPECT_EQ(t2.from, 2);
  EXPECT_EQ(t2.to, kEnd);
  const RuleClause& t3 = data_.FindRule("T3")->clauses.at(0);  // out of range
  // The threshold 2147483648 does not fit an int32_t, so it counts as not a number and takes the
  // valid 4 and 5 with it.
  EXPECT_EQ(t3.from, 1);
  EXPECT_EQ(t3.to, 1);
  EXPECT_EQ(t3.threshold, 0);

  EXPECT_EQ(data_.FindRule(""), nullptr);
  EXPECT_EQ(data_.FindRule("E"), nullptr);  // eight fields end the table
  EXPECT_EQ(data_.FindRule("After"), nullptr);
}

TEST_F(LoadTest, UndefinedListEndsLoad) {
  // This first load fills the tables, so that the checks after the failing load can tell cleared
  // tables from ones that were never filled.
  ASSERT_TRUE(LoadTables(BaseTables()));
  // "default" in lower case is a list name like any other.
  dir_ = std::make_unique<TempDir>();
  BuildTableSet(
      With(BaseTables(), {{"Lists.csv", "L2,A,1\n"},
                          {"RuleDefs.csv", "P,True,,,,,L2\nS,True,,,,,default\nU,True,,,,,\n"}}),
      dir_->path());
  const Status loaded = data_.Load(dir_->path(), TestKey());
  EXPECT_EQ(
      loaded.ToString(),
      "RuleDefs.csv.enc:2: the rule \"S\" names the list \"default\" that Lists.csv.enc does not "
      "hold: loading fails here (Rule missing from list table)");
  // Lists are loaded before rules, so the new list is already in place when the rules fail, and
  // the old L is gone.
  EXPECT_NE(data_.FindList("L2"), nullptr);
  EXPECT_EQ(data_.FindList("L"), nullptr);
  EXPECT_NE(data_.FindRule("P"), nullptr);  // the rows before it are stored
  EXPECT_EQ(data_.FindRule("S"), nullptr);
  EXPECT_EQ(data_.FindRule("U"), nullptr);
  EXPECT_EQ(data_.FindRule("R"), nullptr);
  // The earlier identification tables pointed into the rules just emptied.
  EXPECT_TRUE(data_.triggerAndRulesToHrg().empty());
}

// (service line, entry rule) of each group, with the gate's name.
std::vector<std::pair<std::string, std::vector<std::string>>> Groups(
    const std::vector<RuleGroup>& groups) {
  // Turns the rule pointers into names, so that a mismatch prints readable text. The order of
  // groups and of entries is kept, as the test checks both.
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const RuleGroup& group : groups) {
    std::vector<std::string> entries;
    for (const GroupEntry& entry : group.entries)
      entries.push_back(entry.serviceLine + ":" + entry.rule->name);
    out.emplace_back(group.gate->name, entries);
  }
  return out;
}

TEST_F(LoadTest, TriggerAndRulesToHrg) {
  // Eight fields are the minimum: the SL5 row has nine and is stored, the SL10 row has seven and
  // ends the table. The undefined rule Nope does no harm, since a row without a service line is
  // skipped before its rules matter.
  ASSERT_TRUE(LoadTables(With(
      BaseTables(), {{"RuleDefs.csv", "E1,True,,,,,\nE2,True,,,,,\nG1,True,,,,,\nG2,True,,,,,\n"},
                     {"TriggerAndRulesToHrg.csv",
                      "H,Default,1,E1,SL0,,G1,\n"  // a well-formed first line, never stored
                      "APC,Default,10,E1,SL1,,G1,\n"
                      "APC,Default,2,E1,SL2,,G1,\n"
                      "APC,Default,10,E2,SL3,,G1,\n"
                      "APC,Default,9,E1,SL4,,G1,\n"
                      "APC,Default,10,E1,SL5,,G2,x,beyond the eighth\n"
                      "APC,Default,2,E1,SL6,,G2,\n"
                      "APC,Default,2,E2,SL7,,G1,\n"
                      "APC,Default,1,Nope,,,Nope,\n"  // no service line: skipped
                      "NAC,Default,1,E1,SL8,,G1,\n"
                      "NAC,Other,1,E1,SL9,,G1,\n"
                      "APC,Default,3,E1,SL10,,G1\n"  // seven fields end the table
                      "APC,Default,4,E1,SL11,,G1,\n"}})));
  EXPECT_EQ(data_.FindIdentificationTable("H", "Default"), nullptr);
  EXPECT_EQ(data_.FindIdentificationTable("APC", "Other"), nullptr);
  const IdentificationTable* apc = data_.FindIdentificationTable("APC", "Default");
  ASSERT_NE(apc, nullptr);

  std::vector<std::string> keys;
  for (const auto& [key, groups] : *apc) keys.push_back(key);
  // Order keys are compared as text, so 10 comes before 2. Key 1 is absent because its only APC
  // row was skipped, and 3 and 4 because the table had ended.
  EXPECT_EQ(keys, (std::vector<std::string>{"10", "2", "9"}));

  using G = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // Rows of other order keys do not interrupt a group.
  EXPECT_EQ(Groups(apc->at("10")), (G{{"G1", {"SL1:E1", "SL3:E2"}}, {"G2", {"SL5:E1"}}}));
  // A gate that comes back opens a new group.
  EXPECT_EQ(Groups(apc->at("2")), (G{{"G1", {"SL2:E1"}}, {"G2", {"SL6:E1"}}, {"G1", {"SL7:E2"}}}));
  EXPECT_EQ(Groups(apc->at("9")), (G{{"G1", {"SL4:E1"}}}));
  // Gates and entries must be the very objects in the rule table, not copies with equal names.
  EXPECT_EQ(apc->at("10")[0].gate, data_.FindRule("G1"));
  EXPECT_EQ(apc->at("10")[0].entries[1].rule, data_.FindRule("E2"));

  const IdentificationTable* nac = data_.FindIdentificationTable("NAC", "Default");
  ASSERT_NE(nac, nullptr);
  // Each pair of set and variant has its own table: SL9 has the same key 1 and gate G1 but belongs
  // to Other and does not appear here.
  EXPECT_EQ(Groups(nac->at("1")), (G{{"G1", {"SL8:E1"}}}));
  ASSERT_NE(data_.FindIdentificationTable("NAC", "Other"), nullptr);
}

TEST_F(LoadTest, UndefinedRuleEndsLoad) {
  const struct {
    const char* row;
    const char* error;
  } cases[] = {
      {"APC,Default,1,Missing,SL1,,R,\n",
       "TriggerAndRulesToHrg.csv.enc:3: the entry rule \"Missing\" of the service line \"SL1\" is "
       "not "
       "defined in RuleDefs.csv.enc: loading fails here"},
      {"APC,Default,1,R,SL1,,Missing,\n",
       "TriggerAndRulesToHrg.csv.enc:3: the gate rule \"Missing\" of the service line \"SL1\" is "
       "not "
       "defined in RuleDefs.csv.enc: loading fails here"},
  };
  for (const auto& c : cases) {
    const Tables tables = With(
        BaseTables(),
        {{"TriggerAndRulesToHrg.csv", std::string("heading\nAPC,Default,0,R,SL0,,R,\n") + c.row}});
    dir_ = std::make_unique<TempDir>();
    BuildTableSet(tables, dir_->path());
    EXPECT_EQ(data_.Load(dir_->path(), TestKey()).ToString(), c.error);
    // The rows before it are stored; the service-line tables come later.
    EXPECT_NE(data_.FindIdentificationTable("APC", "Default"), nullptr) << c.row;
    EXPECT_EQ(data_.FindNpoc("SL1"), nullptr) << c.row;
  }
}

TEST_F(LoadTest, PathIsDirectoryTextThenFileName) {
  ASSERT_TRUE(LoadTables(BaseTables()));
  std::string directory = dir_->path();
  // Load joins directory and file name as plain text, so without the separator the last directory
  // name and the file name run together.
  directory.pop_back();  // no trailing separator: no file is found
  EXPECT_FALSE(data_.Load(directory, TestKey()).ok());
  // The first load had filled every table; a file that cannot be opened still leaves its table
  // empty, not with the old rows.
  EXPECT_TRUE(AllEmpty(data_));

  // A file name prefix in the directory text is allowed.
  TempDir prefixed;
  for (const auto& [name, csv] : BaseTables()) {
    // The prefix becomes part of the file name, as in v2_Lists.csv.enc, and the path given to Load
    // ends in v2_ to match it.
    testing::WriteEncryptedTable(prefixed.path(), "v2_" + name + ".enc", csv, TestKey());
  }
  EXPECT_TRUE(data_.Load(prefixed.path() + "v2_", TestKey()).ok());
}

TEST_F(LoadTest, MissingFileLeavesOnlyItsTableEmpty) {
  Tables tables = BaseTables();
  tables.erase("ServiceLineToOutputCode.csv");
  // Load reports failure although five tables are filled. Unlike an undefined list or rule, an
  // absent file does not stop the loaders that follow.
  EXPECT_FALSE(LoadTables(tables));
  EXPECT_NE(data_.FindValidationList("V"), nullptr);
  EXPECT_NE(data_.FindList("L"), nullptr);
  EXPECT_NE(data_.FindRule("R"), nullptr);
  EXPECT_NE(data_.FindIdentificationTable("APC", "Default"), nullptr);
  EXPECT_NE(data_.FindNpoc("SL1"), nullptr);
  EXPECT_TRUE(data_.serviceLineToOutputCode().empty());

  // The same for a table early in the sequence: later ones still load.
  tables = BaseTables();
  tables.erase("ValidationLists.csv");
  EXPECT_FALSE(LoadTables(tables));
  // V was stored by the load above, so an empty table here also shows that the old rows were
  // removed.
  EXPECT_TRUE(data_.validationLists().empty());
  EXPECT_NE(data_.FindOutputCode("SL1"), nullptr);
}

TEST_F(LoadTest, SecondLoadReplacesEveryTable) {
  ASSERT_TRUE(LoadTables(BaseTables()));
  // Every name differs from the base tables, so a loader that added to its table without clearing
  // it would leave two entries where the checks expect one.
  ASSERT_TRUE(LoadTables({
      {"ValidationLists.csv", "V2,1\n"},
      {"Lists.csv", "L2,A,5\n"},
      {"RuleDefs.csv", "R2,True,,,,,\n"},
      {"TriggerAndRulesToHrg.csv", "heading\nNAC,Default,1,R2,SL2,,R2,\n"},
      {"ServiceLineToNPoC.csv", "SL2,NPOC2\n"},
      {"ServiceLineToOutputCode.csv", "SL2,OUT2\n"},
  }));
  EXPECT_EQ(data_.validationLists().size(), 1u);
  EXPECT_NE(data_.FindValidationList("V2"), nullptr);
  EXPECT_EQ(data_.lists().size(), 1u);
  EXPECT_EQ(data_.ruleDefs().size(), 1u);
  EXPECT_EQ(data_.FindIdentificationTable("APC", "Default"), nullptr);
  EXPECT_NE(data_.FindIdentificationTable("NAC", "Default"), nullptr);
  EXPECT_EQ(data_.serviceLineToNPoC(), (ServiceLineTable{{"SL2", "NPOC2"}}));
  EXPECT_EQ(data_.serviceLineToOutputCode(), (ServiceLineTable{{"SL2", "OUT2"}}));
}

TEST_F(LoadTest, KeyFromSetting) {
  TempDir dir;
  BuildTableSet(BaseTables(), dir.path());
  const std::string keyFile = dir.path() + "table.key";
  // The key file ends in a newline, which must not count as part of the key: a key of 17 bytes is
  // refused below.
  WriteFile(keyFile, TestKey() + "\n");

  {
    ScopedTestKey key;
    EXPECT_TRUE(data_.Load(dir.path()).ok());
    // Load also succeeds with a wrong key of the right length, so finding R is what shows that the
    // tables were really deciphered.
    EXPECT_NE(data_.FindRule("R"), nullptr);
  }
  {
    // With the key variable unset, the key has to come from the file that the second variable
    // names.
    ScopedEnv key("ZEB_TABLE_KEY", std::nullopt);
    ScopedEnv file("ZEB_TABLE_KEY_FILE", keyFile);
    EXPECT_TRUE(data_.Load(dir.path()).ok());
  }
  struct Case {
    const char* name;
    std::optional<std::string> key;
  } refused[] = {
      {"no key", std::nullopt},
      {"15 bytes", TestKey().substr(0, 15)},
      {"17 bytes", TestKey() + "x"},
  };
  for (const Case& c : refused) {
    // The tables are filled again before each refused key; otherwise the emptiness checked below
    // would prove nothing.
    ASSERT_TRUE(data_.Load(dir.path(), TestKey()).ok());
    ScopedEnv key("ZEB_TABLE_KEY", c.key);
    ScopedEnv file("ZEB_TABLE_KEY_FILE", std::nullopt);
    EXPECT_FALSE(data_.Load(dir.path()).ok()) << c.name;
    // Every loader still ran and emptied its table.
    EXPECT_TRUE(AllEmpty(data_)) << c.name;
  }
}

TEST_F(LoadTest, WrongKeyOpensEveryFileButLoadsNothingMeaningful) {
  TempDir dir;
  BuildTableSet(BaseTables(), dir.path());
  // This key has the accepted 16 bytes, so the files open and decipher to other bytes, in which no
  // known name turns up. A successful status therefore does not show that the key was the right
  // one.
  EXPECT_TRUE(data_.Load(dir.path(), "0123456789abcdef").ok());
  EXPECT_EQ(data_.FindValidationList("V"), nullptr);
  EXPECT_EQ(data_.FindList("L"), nullptr);
  EXPECT_EQ(data_.FindRule("R"), nullptr);
  EXPECT_EQ(data_.FindIdentificationTable("APC", "Default"), nullptr);
  EXPECT_EQ(data_.FindNpoc("SL1"), nullptr);
}

}  // namespace
}  // namespace zeb
