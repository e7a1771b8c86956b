/*
 * Runs the NAC mode against small in-memory tables, from preparation through validation and
 * grouping to the observer's events. Tests change the store first and prepare the mode afterwards,
 * because preparation copies the service-line tables into an index that later edits do not reach.
 * Process is then called on a spell built by hand, and the checks read the fields, lists, errors
 * and result pointer it leaves behind. One test skips the preparation on purpose, and the failure
 * cases use a store and a mode of their own.
 */
#include "modes/nac_processor.h"

#include <gtest/gtest.h>

#include <functional>

#include "modes/apc_processor.h"
#include "testing/mode_test_tables.h"

namespace zeb {
namespace {

using testing::Blank;
using testing::BuildModeTables;
using testing::Describe;
using testing::FillValidEpisode;
using testing::Invalid;
using testing::RecordingObserver;

// Written out instead of read from Declared(), so a changed name or a changed order in the
// declaration fails the comparison.
const FieldNameList kInputEpisodeFields = {"PROCODET", "Age",      "SEX",       "ATTENDED", "REFSOURC",
                                           "MAINSPEF", "TRETSPEF", "Diagnosis", "Procedure"};
const FieldNameList kOutputEpisodeFields = {"DominantNpoc", "DominantServiceLine"};

class NacProcessorTest : public ::testing::Test {
 protected:
  NacProcessorTest() { BuildModeTables(store); }

  // Declared before nac and so destroyed after it: the mode's bindings point into this store.
  ReferenceData store;
  NacProcessor nac;
};

// A failed Prepare must leave exactly the bindings made before the missing table, and no field
// lists.
TEST_F(NacProcessorTest, PrepareFailsAtTheFirstMissingTableKeepingEarlierBindings) {
  const struct {
    const char* missing;
    std::function<void(ReferenceData&)> remove;
    // Counts completed steps in binding order. The two modifier lists make up one step, so losing
    // either gives 1, losing ProcHier gives 2, and losing HV_dom, the last need, gives 4.
    int stepsBound;  // validator, lookup, procHier, identifier
  } cases[] = {
      {"Approach", [](ReferenceData& s) { s.RemoveList("Approach"); }, 1},
      {"Site", [](ReferenceData& s) { s.RemoveList("Site"); }, 1},
      {"ProcHier", [](ReferenceData& s) { s.RemoveList("ProcHier"); }, 2},
      {"NAC table", [](ReferenceData& s) { s.RemoveIdentificationTable("NAC", "Default"); }, 3},
      {"HV_dom", [](ReferenceData& s) { s.RemoveList("HV_dom"); }, 4},
  };
  // A new store and mode per case keep one removal, or one partial binding, from showing up in the
  // next.
  for (const auto& c : cases) {
    ReferenceData partial;
    BuildModeTables(partial);
    c.remove(partial);
    NacProcessor mode;
    EXPECT_FALSE(mode.Prepare(partial).ok()) << c.missing;
    ASSERT_NE(mode.Bindings().validator(), nullptr) << c.missing;
    EXPECT_EQ(mode.Bindings().validator()->checks().size(), 8u) << c.missing;
    // With a modifier list missing the lookup may be half filled, so its size is checked only once
    // both lists were found.
    if (c.stepsBound >= 2) {
      EXPECT_EQ(mode.Bindings().lookup().modifierLists.size(), 2u) << c.missing;
    }
    EXPECT_EQ(mode.Bindings().procHier() != nullptr, c.stepsBound >= 3) << c.missing;
    EXPECT_EQ(mode.Bindings().identifier().table() != nullptr, c.stepsBound >= 4) << c.missing;
    // HV_dom is the last need and the mapping tables come after it, so these three stay null in
    // every case.
    EXPECT_EQ(mode.Bindings().episodeDominance(), nullptr) << c.missing;
    EXPECT_EQ(mode.Bindings().npocTable(), nullptr) << c.missing;
    EXPECT_EQ(mode.Bindings().outputCodeTable(), nullptr) << c.missing;
    EXPECT_TRUE(mode.InputEpisodeFields().empty()) << c.missing;
    EXPECT_TRUE(mode.OutputEpisodeFields().empty()) << c.missing;
  }
}

// APC failing on the same store proves that the removed list is one a mode can need. The second
// Prepare shows that the field lists are assigned, not appended to.
TEST_F(NacProcessorTest, PrepareNeedsNoSpellRankingAndNeverDoublesLists) {
  store.RemoveList("HV_dom_sp");
  ApcProcessor apc;
  EXPECT_FALSE(apc.Prepare(store).ok());
  ASSERT_TRUE(nac.Prepare(store).ok());
  ASSERT_TRUE(nac.Prepare(store).ok());
  EXPECT_EQ(nac.InputEpisodeFields(), kInputEpisodeFields);
  EXPECT_EQ(nac.OutputEpisodeFields(), kOutputEpisodeFields);
  EXPECT_TRUE(nac.OutputSpellFields().empty());
  EXPECT_TRUE(nac.InputSpellFields().empty());
  // Compares addresses: the mode refers to the store's own list and table, not to copies.
  EXPECT_EQ(nac.Bindings().episodeDominance(), store.FindList("HV_dom"));
  EXPECT_EQ(nac.Bindings().identifier().table(), store.FindIdentificationTable("NAC", "Default"));
}

// Errors are compared in order. PROCODET comes last because ValidateEpisode checks it after the
// validator has run, and missing diagnoses or procedures add no error even when everything else is
// blank.
TEST_F(NacProcessorTest, ValidateEpisodeChecksValuesThenProvider) {
  ASSERT_TRUE(nac.Prepare(store).ok());
  const struct {
    const char* name;
    std::function<void(EpisodeRecord&)> change;
    std::vector<std::string> expected;
  } cases[] = {
      {"no diagnosis is valid", [](EpisodeRecord& e) { e.listFields.erase("Diagnosis"); }, {}},
      {"empty primary diagnosis is skipped",
       [](EpisodeRecord& e) { e.listFields["Diagnosis"] = {"", "D2"}; }, {}},
      {"invalid diagnosis before invalid procedure",
       [](EpisodeRecord& e) {
         e.listFields["Diagnosis"] = {"DX"};
         e.listFields["Procedure"] = {"PX"};
       },
       {Invalid("Diagnosis", "DX", "0"), Invalid("Procedure", "PX", "0")}},
      {"everything blank",
       [](EpisodeRecord& e) {
         e.fields.clear();
         e.listFields.clear();
       },
       {Blank("Age"), Blank("ATTENDED"), Blank("SEX"), Blank("MAINSPEF"), Blank("REFSOURC"),
        Blank("TRETSPEF"), Blank("PROCODET")}},
  };
  for (const auto& c : cases) {
    EpisodeRecord episode;
    FillValidEpisode(episode, "NAC");
    c.change(episode);
    // The verdict must agree with the errors: true exactly when none is expected.
    EXPECT_EQ(nac.ValidateEpisode(episode), c.expected.empty()) << c.name;
    EXPECT_EQ(Describe(episode.errors), c.expected) << c.name;
  }
}

// The episode is identified to SL_Y then SL_X: SL_Y is dominant whatever
// HV_dom says, its programme of care is looked up as is and its output code
// under "NCBSL_Y"; the list, mapped without the prefix, is sorted afterwards.
TEST_F(NacProcessorTest, ProcessGroupsTheFirstEpisodeOnly) {
  ASSERT_TRUE(nac.Prepare(store).ok());
  SpellRecord spell;
  // Used only until the second AddEpisode; the checks below go through spell.episodes, so they
  // hold even if adding an episode moves the earlier ones.
  EpisodeRecord& first = spell.AddEpisode();
  FillValidEpisode(first, "NAC");
  first.listFields["Procedure"] = {"P2", "P1"};
  FillValidEpisode(spell.AddEpisode(), "NAC");
  // A copy taken before Process, to show afterwards that the second episode was not touched.
  const EpisodeRecord second = spell.episodes[1];

  ASSERT_TRUE(nac.Process(spell));
  const EpisodeRecord& e0 = spell.episodes[0];
  EXPECT_EQ(*e0.FindField("DGVP"), "P2");
  // SL_Y becomes NCBSL_Y, which the output table maps to N1.
  EXPECT_EQ(*e0.FindField("DominantServiceLine"), "N1");
  EXPECT_EQ(*e0.FindField("DominantNpoc"), "NP_Y");
  // Without the prefix SL_Y has no output code and stays, while SL_X maps to 10: {SL_Y, SL_X}
  // becomes {SL_Y, 10}, then sorts to {10, SL_Y}.
  EXPECT_EQ(*e0.FindListField("ServiceLine"), (TextList{"10", "SL_Y"}));
  EXPECT_TRUE(e0.success);
  EXPECT_EQ(spell.result, &spell.episodes[0]);

  const EpisodeRecord& e1 = spell.episodes[1];
  EXPECT_FALSE(e1.success);
  EXPECT_TRUE(e1.errors.empty());
  EXPECT_EQ(e1.fields, second.fields);
  EXPECT_EQ(e1.listFields, second.listFields);

  EXPECT_FALSE(spell.success);  // left as built; the episode stands for it
  EXPECT_TRUE(spell.fields.empty());
}

// A failed output code lookup does not take the prefix off again, so the caller sees NCBSL_Y and
// not SL_Y.
TEST_F(NacProcessorTest, PrefixedServiceLineWithoutOutputCodeIsKept) {
  store.EditServiceLineToOutputCode().erase("NCBSL_Y");
  ASSERT_TRUE(nac.Prepare(store).ok());
  SpellRecord spell;
  FillValidEpisode(spell.AddEpisode(), "NAC");
  ASSERT_TRUE(nac.Process(spell));
  EXPECT_EQ(*spell.episodes[0].FindField("DominantServiceLine"), "NCBSL_Y");
}

TEST_F(NacProcessorTest, NothingIdentifiedLeavesAnEmptyDominantServiceLineWithoutPrefix) {
  // One key whose only group has no gate rule: nothing ever holds.
  IdentificationTable& table = store.EditIdentificationTable("NAC", "Default");
  table.clear();
  // The entry's own rule always holds, so only the absent gate can keep SL_X from being
  // identified.
  table["1"].push_back(RuleGroup{nullptr, {GroupEntry{"SL_X", testing::AlwaysRule(store)}}});
  ASSERT_TRUE(nac.Prepare(store).ok());
  SpellRecord spell;
  FillValidEpisode(spell.AddEpisode(), "NAC");
  ASSERT_TRUE(nac.Process(spell));
  const EpisodeRecord& episode = spell.episodes[0];
  // The field exists but is empty. Process prefixes only a non-empty value; otherwise this would
  // read NCB.
  ASSERT_NE(episode.FindField("DominantServiceLine"), nullptr);
  EXPECT_EQ(*episode.FindField("DominantServiceLine"), "");
  EXPECT_EQ(episode.FindField("DominantNpoc"), nullptr);
  ASSERT_NE(episode.FindListField("ServiceLine"), nullptr);
  EXPECT_TRUE(episode.FindListField("ServiceLine")->empty());
  // Identifying nothing records no error, and success depends on errors alone once the mode is
  // prepared.
  EXPECT_TRUE(episode.success);
}

TEST_F(NacProcessorTest, FailingEpisodeIsNotGroupedButStandsForTheSpell) {
  ASSERT_TRUE(nac.Prepare(store).ok());
  SpellRecord spell;
  EpisodeRecord& episode = spell.AddEpisode();
  FillValidEpisode(episode, "NAC");
  episode.SetField("PROCODET", "");
  // True means that the spell was processed, not that its episode passed; the failure shows in
  // errors and success.
  ASSERT_TRUE(nac.Process(spell));
  EXPECT_EQ(Describe(episode.errors), (std::vector<std::string>{Blank("PROCODET")}));
  // Validation failed, so neither the DGVP selection nor the identification ran, and the fields
  // and the list they would create are absent.
  EXPECT_EQ(episode.FindListField("ServiceLine"), nullptr);  // unlike "APC"
  EXPECT_EQ(episode.FindField("DominantServiceLine"), nullptr);
  EXPECT_EQ(episode.FindField("DGVP"), nullptr);
  EXPECT_FALSE(episode.success);
  EXPECT_EQ(spell.result, &episode);
}

// Process returns before it writes anything, so result still points at the spell itself and Id
// remains its only field.
TEST_F(NacProcessorTest, SpellWithoutEpisodesIsNotProcessed) {
  ASSERT_TRUE(nac.Prepare(store).ok());
  SpellRecord spell;
  spell.SetField("Id", "S1");
  EXPECT_FALSE(nac.Process(spell));
  EXPECT_EQ(spell.result, &spell);
  EXPECT_EQ(spell.fields.size(), 1u);
  EXPECT_TRUE(spell.errors.empty());
}

// Never prepared: nothing is validated or grouped, and nothing is reported
// as a success.
TEST_F(NacProcessorTest, UnpreparedModeProcessesSafely) {
  SpellRecord spell;
  FillValidEpisode(spell.AddEpisode(), "NAC");
  const EpisodeRecord before = spell.episodes[0];
  EXPECT_TRUE(nac.Process(spell));
  EXPECT_FALSE(spell.episodes[0].success);
  EXPECT_TRUE(spell.episodes[0].errors.empty());
  // Without a validator ValidateEpisode returns before it reads PROCODET, so not even an empty
  // field is added.
  EXPECT_EQ(spell.episodes[0].fields, before.fields);
  EXPECT_EQ(spell.episodes[0].listFields, before.listFields);
  EXPECT_EQ(spell.result, &spell.episodes[0]);
}

TEST_F(NacProcessorTest, ObserverSeesThePrefix) {
  ASSERT_TRUE(nac.Prepare(store).ok());
  SpellRecord spell;
  FillValidEpisode(spell.AddEpisode(), "NAC");
  RecordingObserver observer;
  ASSERT_TRUE(nac.Process(spell, &observer));
  // The order matters: the programme of care is looked up under SL_Y before the prefix goes on,
  // and the dominant code under NCBSL_Y after it. The list follows in identification order, SL_Y
  // without a code and SL_X with 10, since sorting comes later.
  EXPECT_EQ(observer.events, (std::vector<std::string>{
                                 "start 0",
                                 "validated 0/0 passed",
                                 "dgvp ",
                                 "identify",
                                 "npoc SL_Y NP_Y",
                                 "prefix NCBSL_Y",
                                 "output NCBSL_Y N1",
                                 "output SL_Y -",
                                 "output SL_X 10",
                                 "end 0 success",
                                 "spell end",
                             }));
}

}  // namespace
}  // namespace zeb
