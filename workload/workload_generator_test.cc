// The workload generator: synthetic table sets that load and prepare, spells
// that repeat for a seed, and the two output formats.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "modes/apc_processor.h"
#include "modes/nac_processor.h"
#include "refdata/reference_data.h"
#include "testing/test_support.h"
#include "workload/workload_spells.h"
#include "workload/workload_synthetic.h"
#include "workload/workload_tables.h"

namespace zeb::workload {
namespace {

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed read the test is marked failed but goes on with whatever was read.
PlainTables SampleTables() {
  PlainTables tables;
  const Status read = ReadPlainTables(zeb::testing::SourceDir() + "/data/sample", &tables);
  EXPECT_TRUE(read.ok()) << read.message();
  return tables;
}

// Writes the synthetic set of options into dir, plain and enciphered, and
// loads it into data.
::testing::AssertionResult LoadSynthetic(const SyntheticOptions& options,
                                         const zeb::testing::TempDir& dir, ReferenceData& data) {
  for (const auto& [name, text] : BuildSyntheticTables(options)) {
    zeb::testing::WriteFile(dir.path() + name, text);
    zeb::testing::WriteEncryptedTable(dir.path(), name + ".enc", text, zeb::testing::TestKey());
  }
  // Must be given the key the enciphered copies were written with. A failure is handed back as a
  // result, so the caller's ASSERT_TRUE can stop the test and show the message.
  const Status loaded = data.Load(dir.path(), zeb::testing::TestKey());
  if (!loaded.ok()) return ::testing::AssertionFailure() << loaded.message();
  return ::testing::AssertionSuccess();
}

// Builds a new generator on each call, so two calls with equal arguments start from the same
// state. Spells are numbered from 1 and joined as JSON request lines.
std::string Generate(const PlainTables& tables, SpellOptions options, int count) {
  SpellGenerator generator(tables, options);
  GeneratedSpell spell;
  std::string out;
  for (int n = 1; n <= count; ++n) {
    generator.Next(static_cast<uint64_t>(n), 6, &spell);
    AppendJsonRequest(spell, &out);
  }
  return out;
}

TEST(WorkloadTables, SyntheticSetLoadsPreparesAndScales) {
  zeb::testing::TempDir dir;
  SyntheticOptions options;
  options.scale = 2;
  options.seed = 11;
  ReferenceData data;
  // Fails when a rule names a missing list or a row a missing rule.
  ASSERT_TRUE(LoadSynthetic(options, dir, data));
  ApcProcessor apc;
  NacProcessor nac;
  EXPECT_TRUE(apc.Prepare(data).ok());
  EXPECT_TRUE(nac.Prepare(data).ok());

  // Rows are counted over both modes together, and clauses over the rules of the whole set.
  size_t rows = 0;
  for (const char* mode : {"APC", "NAC"}) {
    const IdentificationTable* table = data.FindIdentificationTable(mode, "Default");
    ASSERT_NE(table, nullptr);
    for (const auto& [key, groups] : *table) {
      for (const RuleGroup& group : groups) rows += group.entries.size();
    }
  }
  size_t clauses = 0;
  for (const auto& [name, rule] : data.ruleDefs()) clauses += rule.clauses.size();
  // Two units of 1,000 rows each. The clause count may vary by a tenth around 200 per unit, so it
  // must lie between 360 and 440.
  EXPECT_EQ(rows, 2000u);
  EXPECT_GT(clauses, 2 * 180u);
  EXPECT_LT(clauses, 2 * 220u);
  // Keys are numbers written as text: "10" is walked before "2".
  const IdentificationTable& apcTable = *data.FindIdentificationTable("APC", "Default");
  // The second key in the walk shows the text order: sorted as numbers it would not be "10".
  EXPECT_EQ(std::next(apcTable.begin())->first, "10");

  // And spells can be drawn from the plain copies.
  PlainTables plain;
  // Reads the plain files that LoadSynthetic wrote to the same folder beside the enciphered ones.
  const Status read = ReadPlainTables(dir.path(), &plain);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(SpellGenerator::CheckTables(plain, SpellMode::kMixed), Status());
  SpellOptions spellOptions;
  spellOptions.mode = SpellMode::kMixed;
  EXPECT_FALSE(Generate(plain, spellOptions, 20).empty());
}

// Many order keys of a few groups each, behind a small pool of shared
// gates, with entry rules on lists of a few dozen codes.
TEST(WorkloadTables, RealisticSetHasItsShape) {
  zeb::testing::TempDir dir;
  SyntheticOptions options;
  options.shape = TableShape::kRealistic;
  options.seed = 5;
  ReferenceData data;
  ASSERT_TRUE(LoadSynthetic(options, dir, data));
  ApcProcessor apc;
  NacProcessor nac;
  EXPECT_TRUE(apc.Prepare(data).ok());
  EXPECT_TRUE(nac.Prepare(data).ok());

  const IdentificationTable* table = data.FindIdentificationTable("APC", "Default");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->size(), 1200u);
  // Keyed by address, so groups count as sharing a gate only when they point to the same rule
  // object.
  std::map<const RuleDefinition*, size_t> gateUses;
  size_t shortLists = 0;
  size_t entries = 0;
  for (const auto& [key, groups] : *table) {
    EXPECT_GE(groups.size(), 2u) << key;
    EXPECT_LE(groups.size(), 4u) << key;
    for (const RuleGroup& group : groups) {
      ++gateUses[group.gate];
      for (const GroupEntry& entry : group.entries) {
        ASSERT_NE(entry.rule, nullptr);
        // Only the first clause of each entry rule is looked at, and it has to test a list.
        const RuleClause& first = entry.rule->clauses.front();
        ASSERT_NE(first.list, nullptr) << entry.rule->name;
        ++entries;
        // Counted here and checked once after the loops, so a wrong shape gives one failure and
        // not thousands.
        if (first.list->values().size() < 20 || first.list->values().size() > 50) ++shortLists;
      }
    }
  }
  EXPECT_EQ(shortLists, 0u);
  // Also shows that the loops did visit entries, without which a shortLists of 0 would mean
  // nothing.
  EXPECT_GT(entries, 10000u);
  // 1,200 keys with at least two groups each make 2,400 or more gate uses. Spread over at most 12
  // gates that averages 200 or more, so asking for over 100 from each allows for uneven draws.
  EXPECT_LE(gateUses.size(), 12u);
  for (const auto& [gate, uses] : gateUses) {
    // A group without a gate would have been counted under a null key, and is caught here.
    ASSERT_NE(gate, nullptr);
    EXPECT_GT(uses, 100u) << gate->name;
  }
  ASSERT_NE(data.FindIdentificationTable("NAC", "Default"), nullptr);
  EXPECT_EQ(data.FindIdentificationTable("NAC", "Default")->size(), 300u);

  PlainTables plain;
  const Status read = ReadPlainTables(dir.path(), &plain);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(SpellGenerator::CheckTables(plain, SpellMode::kMixed), Status());
}

TEST(WorkloadSpells, ASeedGivesTheSameSpells) {
  const PlainTables tables = SampleTables();
  SpellOptions options;
  options.mode = SpellMode::kMixed;
  options.seed = 7;
  const std::string first = Generate(tables, options, 60);
  // The repeat must match byte for byte, and another seed must change the text.
  EXPECT_EQ(Generate(tables, options, 60), first);
  options.seed = 8;
  EXPECT_NE(Generate(tables, options, 60), first);
}

TEST(WorkloadSpells, RequestsCarryEachModesFields) {
  const PlainTables tables = SampleTables();
  SpellOptions options;
  options.mode = SpellMode::kMixed;
  options.seed = 3;
  // A narrow range far above the usual episode counts, so that a generator ignoring the option
  // would fail the bounds below.
  options.episodes = std::make_pair(87, 88);
  std::istringstream lines(Generate(tables, options, 30));
  std::string line;
  int nacSpells = 0;
  while (std::getline(lines, line)) {
    rapidjson::Document request;
    request.Parse(line.c_str());
    ASSERT_FALSE(request.HasParseError()) << line;
    const std::string group = request["Group"].GetString();
    const bool nac = group == "NAC";
    // Adds 1 for a NAC spell and 0 otherwise.
    nacSpells += nac;
    ASSERT_TRUE(nac || group == "APC");
    const auto& spell = request["Spell"];
    const std::string id = spell["Id"].GetString();
    const auto& episodes = spell["Episodes"].GetArray();
    EXPECT_GE(episodes.Size(), 87u);
    EXPECT_LE(episodes.Size(), 88u);
    for (const auto& episode : episodes) {
      EXPECT_EQ(std::string(episode["SpellId"].GetString()), id);
      EXPECT_TRUE(episode["Diagnosis"].IsArray());
      EXPECT_TRUE(episode["Procedure"].IsArray());
      for (const char* apcOnly : {"CLASSPAT", "ADMIMETH"}) {
        // Fails only when a NAC episode has the APC field. It does not demand the field in APC
        // episodes, and the loop below is the mirror image.
        EXPECT_FALSE(nac && episode.HasMember(apcOnly)) << apcOnly;
      }
      for (const char* nacOnly : {"ATTENDED", "REFSOURC"}) {
        EXPECT_FALSE(!nac && episode.HasMember(nacOnly)) << nacOnly;
      }
    }
  }
  // Both modes must turn up among the 30 spells. The seed is fixed, so the result does not vary
  // from run to run.
  EXPECT_GT(nacSpells, 0);
  EXPECT_LT(nacSpells, 30);
}

TEST(WorkloadSpells, CsvRowsHaveFixedColumnsAndQuoteWhereNeeded) {
  GeneratedSpell spell;
  spell.id = "S1";
  spell.episodes.resize(2);
  spell.episodes[0].id = "E1";
  // One value holds a comma and the other a quote, the two cases that need quoting. The quote is
  // doubled inside its cell: 4"0 becomes "4""0".
  spell.episodes[0].fields = {{"PROCODET", "R,1"}, {"Age", "4\"0"}};
  spell.episodes[0].diagnosis = {"I210", ""};
  spell.episodes[1].id = "E2";
  spell.episodes[1].procedure = {"K401", "Y751"};
  std::string csv;
  AppendCsvHeader(false, &csv);
  AppendCsvRows(spell, &csv);

  std::istringstream lines(csv);
  std::string header, first, second;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  const std::string columns =
      "SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMIMETH,MAINSPEF,TRETSPEF,"
      "Diagnosis_1,Diagnosis_2,Diagnosis_3";
  EXPECT_EQ(header.substr(0, columns.size()), columns);
  // Seven field cells, then the list positions; an empty code keeps its cell.
  EXPECT_EQ(first, "S1,E1,\"R,1\",\"4\"\"0\",,,,,,I210" +
                       std::string(kMaxDiagnoses - 1 + kMaxProcedures, ','));
  // The second episode has no fields or diagnoses, so its first code comes after 7 + kMaxDiagnoses
  // empty cells. One more comma is needed to separate E2 from the first of them. Two procedures
  // leave kMaxProcedures - 2 empty cells at the end.
  EXPECT_EQ(second, "S1,E2" + std::string(7 + kMaxDiagnoses + 1, ',') + "K401,Y751" +
                        std::string(kMaxProcedures - 2, ','));
  std::string nacHeader;
  AppendCsvHeader(true, &nacHeader);
  // rfind with position 0 matches only at the start, so 0 means the header begins with this text.
  // ATTENDED and REFSOURC stand where an APC header has CLASSPAT and ADMIMETH.
  EXPECT_EQ(nacHeader.rfind("SpellId,Id,PROCODET,Age,SEX,ATTENDED,REFSOURC,MAINSPEF,TRETSPEF,", 0),
            0u);
}

}  // namespace
}  // namespace zeb::workload
