// What only "NAC" does; what both modes share is in mode_processor_test.cc.
#include "modes/nac_processor.h"

#include <gtest/gtest.h>

#include "modes/apc_processor.h"
#include "testing/mode_test_tables.h"

namespace zeb {
namespace {

using testing::Blank;
using testing::BuildModeTables;
using testing::Describe;
using testing::FillValidEpisode;

class NacProcessorTest : public ::testing::Test {
 protected:
  NacProcessorTest() { BuildModeTables(store); }

  // Declared before nac and so destroyed after it: the mode's bindings point into this store.
  ReferenceData store;
  NacProcessor nac;
};

// Without the spell ranks "APC" cannot be prepared, "NAC" can, again and
// again; on the full tables that is a case of both modes'.
TEST_F(NacProcessorTest, PrepareNeedsNoSpellRanking) {
  store.RemoveList("HV_dom_sp");
  ApcProcessor apc;
  EXPECT_FALSE(apc.Prepare(store).ok());
  ASSERT_TRUE(nac.Prepare(store).ok());
  ASSERT_TRUE(nac.Prepare(store).ok());
  EXPECT_TRUE(nac.OutputSpellFields().empty());
  EXPECT_TRUE(nac.InputSpellFields().empty());
  EXPECT_EQ(nac.Bindings().episodeDominance(), store.FindList("HV_dom"));
  EXPECT_EQ(nac.Bindings().identifier().table(), store.FindIdentificationTable("NAC", "Default"));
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

}  // namespace
}  // namespace zeb
