// What only "APC" does; what both modes share is in mode_processor_test.cc.
#include "modes/apc_processor.h"

#include <gtest/gtest.h>

#include "testing/mode_test_tables.h"

namespace zeb {
namespace {

using testing::Blank;
using testing::BuildModeTables;
using testing::Describe;
using testing::FillValidEpisode;
using testing::Invalid;

// Each test gets its own tables and a processor that is not yet prepared, so a test that needs
// bindings must call Prepare itself, after any change it makes to the store.
class ApcProcessorTest : public ::testing::Test {
 protected:
  ApcProcessorTest() { BuildModeTables(store); }

  // Declared before the processor and so destroyed after it: the processor's bindings refer into
  // this store.
  ReferenceData store;
  ApcProcessor apc;
};

TEST_F(ApcProcessorTest, MissingValidationListLeavesItsFieldUnchecked) {
  // Must come before Prepare, because binding is what decides which checks the validator gets.
  store.RemoveValidationList("SEX");
  ASSERT_TRUE(apc.Prepare(store).ok());
  // The declaration holds eight checks; losing one list costs one check and does not fail the
  // preparation.
  EXPECT_EQ(apc.Bindings().validator()->checks().size(), 7u);
  EpisodeRecord episode;
  FillValidEpisode(episode, "APC");
  // With its list in place this value is reported as invalid, as
  // ProcessGroupsEveryEpisodeAndTheSpell shows.
  episode.SetField("SEX", "9");
  EXPECT_TRUE(apc.ValidateEpisode(episode));
  EXPECT_TRUE(episode.errors.empty());
}

TEST_F(ApcProcessorTest, ValidateSpellTiesEpisodesToTheSpell) {
  // A non-empty "SpellId" passes whatever the spell holds, and an empty one fails even beside the
  // spell Id "S1". When it is absent, the spell's Id decides: "S1" passes, an absent or empty Id
  // fails.
  const struct {
    const char* name;
    const char* spellId;    // nullptr: absent
    const char* episodeId;  // "SpellId" of the episode; nullptr: absent
    bool error;
  } cases[] = {
      {"spell Id, no SpellId", "S1", nullptr, false},
      {"no spell Id, no SpellId", nullptr, nullptr, true},
      {"empty spell Id, no SpellId", "", nullptr, true},
      {"spell Id, empty SpellId", "S1", "", true},
      {"no spell Id, SpellId", nullptr, "S9", false},
      {"SpellId differing from the spell Id", "S1", "S9", false},
  };
  for (const auto& c : cases) {
    SpellRecord spell;
    if (c.spellId) spell.SetField("Id", c.spellId);
    EpisodeRecord& episode = spell.AddEpisode();
    if (c.episodeId) episode.SetField("SpellId", c.episodeId);
    // True in the error rows as well: the outcome is read from the episode's errors, not from the
    // return value.
    EXPECT_TRUE(apc.ValidateSpell(spell)) << c.name;
    EXPECT_EQ(Describe(episode.errors), c.error ? std::vector<std::string>{Blank("Id", "", "spell")}
                                                : std::vector<std::string>{})
        << c.name;
    ASSERT_NE(spell.FindField("Id"), nullptr) << c.name;  // created when absent
    EXPECT_TRUE(spell.errors.empty()) << c.name;
  }
}

// Three episodes through the whole mode:
//   0: valid, the request's "ServiceLine" ["SL_P"] kept in front of SL_X, SL_Y
//   1: valid, identified to SL_X, SL_Y
//   2: an empty "SpellId", an invalid "SEX", no primary diagnosis, no PROCODET
TEST_F(ApcProcessorTest, ProcessGroupsEveryEpisodeAndTheSpell) {
  ASSERT_TRUE(apc.Prepare(store).ok());
  SpellRecord spell;
  spell.SetField("Id", "S1");
  // Everything written through this reference comes before the next AddEpisode, so the test does
  // not depend on it staying valid while the spell grows.
  EpisodeRecord& first = spell.AddEpisode();
  FillValidEpisode(first, "APC");
  first.listFields["ServiceLine"] = {"SL_P"};
  first.listFields["Procedure"] = {"P1", "P2"};
  FillValidEpisode(spell.AddEpisode(), "APC");
  EpisodeRecord& failing = spell.AddEpisode();
  FillValidEpisode(failing, "APC");
  failing.SetField("SpellId", "");
  failing.SetField("SEX", "9");
  // Entry 0 is the primary diagnosis, so the valid code behind it does not make up for the blank.
  failing.listFields["Diagnosis"] = {"", "D1"};
  failing.fields.erase("PROCODET");

  ASSERT_TRUE(apc.Process(spell));
  const EpisodeRecord& e0 = spell.episodes[0];
  const EpisodeRecord& e1 = spell.episodes[1];
  const EpisodeRecord& e2 = spell.episodes[2];

  EXPECT_EQ(*e0.FindField("DGVP"), "P2");
  EXPECT_EQ(*e0.FindField("DominantServiceLine"), "9");  // SL_P by HV_dom, then its code
  EXPECT_EQ(*e0.FindField("DominantNpoc"), "NP_P");      // looked up before the code
  // SL_P, SL_X, SL_Y become "9", "10", "SL_Y"; the last has no output code and stays. Sorting by
  // bytes puts "10" before "9".
  EXPECT_EQ(*e0.FindListField("ServiceLine"), (TextList{"10", "9", "SL_Y"}));
  EXPECT_TRUE(e0.success);

  EXPECT_EQ(*e1.FindField("DGVP"), "");                     // no procedure ranked
  EXPECT_EQ(*e1.FindField("DominantServiceLine"), "SL_Y");  // no output code
  EXPECT_EQ(*e1.FindField("DominantNpoc"), "NP_Y");
  EXPECT_EQ(*e1.FindListField("ServiceLine"), (TextList{"10", "SL_Y"}));
  EXPECT_TRUE(e1.success);

  // The spell check's entry comes first, then those of the episode checks in the order they run.
  EXPECT_EQ(Describe(e2.errors),
            (std::vector<std::string>{Blank("Id", "", "spell"), Invalid("SEX", "9"),
                                      Blank("Diagnosis", "0"), Blank("PROCODET")}));
  // Absent, not empty as in episode 1: a failed episode skips the steps that would create these
  // fields.
  EXPECT_EQ(e2.FindField("DGVP"), nullptr);
  EXPECT_EQ(e2.FindField("DominantServiceLine"), nullptr);
  EXPECT_EQ(e2.FindField("DominantNpoc"), nullptr);
  ASSERT_NE(e2.FindListField("ServiceLine"), nullptr);  // created by the final mapping
  EXPECT_TRUE(e2.FindListField("ServiceLine")->empty());
  EXPECT_FALSE(e2.success);

  // HV_dom_sp prefers SL_X, which neither episode chose for itself.
  EXPECT_EQ(*spell.FindField("DominantServiceLine"), "10");
  // Looked up under SL_X, before that was replaced by its code "10". The spell ranking needs the
  // service lines themselves, so the lists are mapped to output codes after it.
  EXPECT_EQ(*spell.FindField("DominantNpoc"), "NP_X");
  EXPECT_TRUE(spell.success);  // episode errors do not count
  // The result is the processed record itself, not a copy.
  EXPECT_EQ(spell.result, &spell);
}

TEST_F(ApcProcessorTest, SpellWithoutEpisodesGetsAnEmptyDominantServiceLine) {
  ASSERT_TRUE(apc.Prepare(store).ok());
  SpellRecord spell;
  spell.SetField("Id", "S1");
  EXPECT_TRUE(apc.Process(spell));
  // No line was ranked, yet the field exists, because the lookups after the ranking create it
  // empty.
  ASSERT_NE(spell.FindField("DominantServiceLine"), nullptr);
  EXPECT_EQ(*spell.FindField("DominantServiceLine"), "");
  EXPECT_EQ(spell.FindField("DominantNpoc"), nullptr);
  EXPECT_TRUE(spell.success);

  // An error already on the spell counts against its success, unlike errors on episodes. Process
  // still returns true, so callers must read both.
  SpellRecord flagged;
  flagged.AddError(ErrorEntry::WithMessage("Id", "from the request"));
  EXPECT_TRUE(apc.Process(flagged));
  EXPECT_FALSE(flagged.success);
}

TEST_F(ApcProcessorTest, EveryEpisodeIsProcessedBeyondThePublishedLimit) {
  ASSERT_TRUE(apc.Prepare(store).ok());
  SpellRecord spell;
  spell.SetField("Id", "S1");
  // One episode more than the mode publishes as its maximum; Process does not cut the spell off
  // there.
  for (int i = 0; i < apc.MaxEpisodes() + 1; ++i) FillValidEpisode(spell.AddEpisode(), "APC");
  EXPECT_TRUE(apc.Process(spell));
  EXPECT_TRUE(spell.episodes.back().success);
  EXPECT_EQ(*spell.episodes.back().FindListField("ServiceLine"), (TextList{"10", "SL_Y"}));
}

}  // namespace
}  // namespace zeb
