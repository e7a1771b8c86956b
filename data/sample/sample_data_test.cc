// The committed sample set as a user gets it: the tables enciphered at build
// time load with the sample key, hold every list and identification table
// the modes ask for, agree with each other, and group the sample spells.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "modes/apc_processor.h"
#include "modes/nac_processor.h"
#include "refdata/reference_data.h"
#include "refdata/table_key.h"
#include "testing/test_support.h"

namespace zeb {
namespace {

std::string SampleSourceDir() { return testing::SourceDir() + "/data/sample/"; }
// Written by the sample_tables target.
std::string SampleTablesDir() { return testing::BuildDir() + "/sample-tables/"; }

// Loads the tables afresh for each test, as gtest builds a new fixture object every time. A failed
// ASSERT in SetUp keeps the test body from running, so the tests use data_ without checking the
// load again.
class SampleData : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<std::string> key = ReadTableKeyFile(SampleSourceDir() + "sample.key");
    ASSERT_TRUE(key.has_value());
    // Checked before Load, so that a key file of the wrong length shows up as such and not as
    // tables that fail to load.
    ASSERT_EQ(key->size(), kTableKeyLength);
    ASSERT_TRUE(data_.Load(SampleTablesDir(), *key).ok())
        << "sample tables in " << SampleTablesDir();
  }

  // The service lines an identification table can yield.
  std::set<std::string> ServiceLinesOf(const char* groupingSet) const {
    std::set<std::string> lines;
    const IdentificationTable* table = data_.FindIdentificationTable(groupingSet, "Default");
    // A missing table gives an empty set, over which a caller's loop checks nothing. The count of
    // at least 20 guards APC against that, and the table checks in HoldsEveryTableTheModesAskFor
    // guard both modes.
    if (!table) return lines;
    for (const auto& [key, groups] : *table) {
      for (const RuleGroup& group : groups) {
        for (const GroupEntry& entry : group.entries) lines.insert(entry.serviceLine);
      }
    }
    return lines;
  }

  ReferenceData data_;
};

TEST_F(SampleData, HoldsEveryTableTheModesAskFor) {
  for (const char* name : {"ADMIMETH", "Age", "SEX", "MAINSPEF", "CLASSPAT", "TRETSPEF", "OPCS",
                           "ICD", "ATTENDED", "REFSOURC"}) {
    const ValidationList* list = data_.FindValidationList(name);
    // Fatal, because the next line dereferences the pointer; the size check can merely be noted
    // and the loop go on to the next name.
    ASSERT_NE(list, nullptr) << name;
    EXPECT_GT(list->size(), 0u) << name;
  }
  for (const char* name : {"Approach", "Site", "ProcHier", "HV_dom", "HV_dom_sp"}) {
    const ValueList* list = data_.FindList(name);
    ASSERT_NE(list, nullptr) << name;
    EXPECT_GT(list->size(), 0u) << name;
  }
  for (const char* mode : {"APC", "NAC"}) {
    const IdentificationTable* table = data_.FindIdentificationTable(mode, "Default");
    ASSERT_NE(table, nullptr) << mode;
    EXPECT_GT(table->size(), 1u) << mode;
  }
  // The heading line of the identification table is not a row.
  EXPECT_EQ(data_.triggerAndRulesToHrg().count("GroupingSet"), 0u);
}

// Checks that the tables agree with each other: each service line that identification can yield,
// in either mode, needs an Npoc entry and a place in both rank lists. An output code is optional.
TEST_F(SampleData, ServiceLinesHaveRanksProgrammesAndOutputCodes) {
  const ValueList* episodeRanks = data_.FindList("HV_dom");
  const ValueList* spellRanks = data_.FindList("HV_dom_sp");
  ASSERT_NE(episodeRanks, nullptr);
  ASSERT_NE(spellRanks, nullptr);
  const std::set<std::string> apcLines = ServiceLinesOf("APC");
  const std::set<std::string> nacLines = ServiceLinesOf("NAC");
  EXPECT_GE(apcLines.size(), 20u);

  // Gathered over both modes together: the sample must keep at least one line without an output
  // code, so that this case stays represented.
  bool someLineWithoutOutputCode = false;
  for (const std::set<std::string>* lines : {&apcLines, &nacLines}) {
    for (const std::string& line : *lines) {
      EXPECT_NE(data_.FindNpoc(line), nullptr) << line;
      EXPECT_TRUE(episodeRanks->Contains(line)) << line;
      EXPECT_TRUE(spellRanks->Contains(line)) << line;
      if (!data_.FindOutputCode(line)) someLineWithoutOutputCode = true;
    }
  }
  EXPECT_TRUE(someLineWithoutOutputCode);
  // "NAC" looks its dominant service line up with the "NCB" prefix.
  for (const std::string& line : nacLines) {
    // Compares presence alone, not the codes: a line passes when it is found both with and without
    // the prefix, or in neither form.
    EXPECT_EQ(data_.FindOutputCode("NCB" + line) != nullptr, data_.FindOutputCode(line) != nullptr)
        << line;
  }
}

// A rule list whose codes the validation lists reject could only ever match
// an episode that fails validation.
TEST_F(SampleData, RuleListsHoldOnlyValidCodes) {
  const ValueList* approach = data_.FindList("Approach");
  const ValueList* site = data_.FindList("Site");
  ASSERT_NE(approach, nullptr);
  ASSERT_NE(site, nullptr);
  std::set<RuleKind> kinds;
  for (const auto& [name, rule] : data_.ruleDefs()) {
    for (const RuleClause& clause : rule.clauses) {
      // Recorded before the skips below, so that operators whose clauses have no list still count
      // towards the ten expected at the end.
      kinds.insert(clause.kind);
      if (!clause.list) continue;
      // Both of these items are checked against OPCS and "Diagnosis" against ICD; any other item
      // uses the validation list of its own name, so "SEX" is checked against "SEX".
      const bool procedure = clause.dataItem == "Procedure" || clause.dataItem == "DGVP";
      const ValidationList* valid =
          data_.FindValidationList(procedure                        ? "OPCS"
                                   : clause.dataItem == "Diagnosis" ? "ICD"
                                                                    : clause.dataItem);
      if (!valid) continue;  // a field without value checks
      for (const auto& [code, value] : clause.list->values()) {
        EXPECT_TRUE(valid->Contains(code)) << name << " " << clause.listName << " " << code;
        if (clause.dataItem == "Diagnosis") {
          EXPECT_FALSE(approach->Contains(code) || site->Contains(code)) << code;
        }
      }
    }
  }
  EXPECT_EQ(kinds.size(), 10u) << "every operator is used";
}

// Prepares each mode without grouping anything, so that tables a mode cannot use show apart from
// spells it cannot group.
TEST_F(SampleData, BothModesPrepare) {
  ApcProcessor apc;
  NacProcessor nac;
  EXPECT_TRUE(apc.Prepare(data_).ok());
  EXPECT_TRUE(nac.Prepare(data_).ok());
}

// Copies one request's spell into a record the way the request handler
// does: strings as fields, arrays of strings as list fields.
void FillRecord(const rapidjson::Value& object, FieldRecord& record) {
  for (const auto& member : object.GetObject()) {
    const std::string name = member.name.GetString();
    if (member.value.IsString()) {
      record.SetField(name, member.value.GetString());
    } else if (member.value.IsArray()) {
      for (const auto& item : member.value.GetArray()) {
        // Items are appended in array order. Numbers, nulls and nested values are passed over, and
        // an empty array never touches the record.
        if (item.IsString()) record.AppendToListField(name, item.GetString());
      }
    }
  }
}

// Runs each line of the sample through the mode its Group names, then holds the share of valid
// spells, and of valid spells with a service line, to a minimum for each mode.
TEST_F(SampleData, MostValidSampleSpellsGetAServiceLine) {
  ApcProcessor apc;
  NacProcessor nac;
  ASSERT_TRUE(apc.Prepare(data_).ok());
  ASSERT_TRUE(nac.Prepare(data_).ok());

  std::ifstream in(SampleSourceDir() + "spells.jsonl");
  // Without this a missing file would read as no lines at all, and the failure would come only at
  // the tallies, without naming the file.
  ASSERT_TRUE(in) << "data/sample/spells.jsonl";
  // Kept per mode, so that good results in one cannot hide poor ones in the other.
  struct Tally {
    int spells = 0, valid = 0, identified = 0;
  } apcTally, nacTally;
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    rapidjson::Document request;
    request.Parse(line.c_str());
    ASSERT_FALSE(request.HasParseError()) << "line " << n + 1;
    ASSERT_TRUE(request.HasMember("Group") && request.HasMember("Spell")) << "line " << n + 1;
    const std::string group = request["Group"].GetString();
    SpellRecord spell;
    for (const auto& member : request["Spell"].GetObject()) {
      const std::string name = member.name.GetString();
      if (name == "Episodes") {
        for (const auto& episode : member.value.GetArray()) FillRecord(episode, spell.AddEpisode());
      } else if (member.value.IsString()) {
        spell.SetField(name, member.value.GetString());
      }
    }
    // A spell without episodes would skip the loop below with valid still true and be tallied as
    // valid.
    ASSERT_FALSE(spell.episodes.empty()) << "line " << n + 1;

    Tally& tally = group == "NAC" ? nacTally : apcTally;
    ++tally.spells;
    // A false here ends the test, while an episode whose success is false only lowers the tally.
    // Any group other than "NAC" is processed, and counted, as APC.
    ASSERT_TRUE(group == "NAC" ? nac.Process(spell) : apc.Process(spell)) << "line " << n + 1;
    bool valid = true;
    bool identified = false;
    for (const EpisodeRecord& episode : spell.episodes) {
      // One failed episode makes the whole spell invalid, but one episode with a service line is
      // enough to identify it: two successful episodes with a line on the second alone count as
      // valid and identified.
      valid = valid && episode.success;
      const TextList* lines = episode.FindListField("ServiceLine");
      identified = identified || (lines && !lines->empty());
      if (group == "NAC") break;  // one consultation: the first episode
    }
    if (valid) {
      ++tally.valid;
      // Counted among valid spells only, since the second ratio below is taken over them.
      if (identified) ++tally.identified;
    }
  }
  for (const Tally* tally : {&apcTally, &nacTally}) {
    // With no spells both ratios below would compare 0 with 0 and pass.
    ASSERT_GT(tally->spells, 0);
    // Cross-multiplied to stay in integers: of 20 spells, 17 valid give 1700 against 1700 and
    // pass, while 16 fail. Of those 17, 12 identified give 1200 against 1190 and pass, while 11
    // fail.
    EXPECT_GE(tally->valid * 100, tally->spells * 85);
    EXPECT_GE(tally->identified * 100, tally->valid * 70);
  }
  // About one spell in twenty carries a fault on purpose.
  EXPECT_LT(apcTally.valid + nacTally.valid, apcTally.spells + nacTally.spells);
}

}  // namespace
}  // namespace zeb
