/*
 * Tests the APC mode against a small set of reference tables that BuildModeTables puts into a
 * ReferenceData store. The tests first cover Prepare, which binds the mode to the store's tables,
 * then the two validation steps on their own, and then Process on whole spells. Process needs a
 * successful Prepare to group anything, so most tests call it first; one leaves it out on purpose.
 * Expected errors are compared as text through Describe, and the order of decisions is checked
 * with a recording observer.
 */
#include "modes/apc_processor.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/mode_test_tables.h"

namespace zeb {
namespace {

using testing::Blank;
using testing::BuildModeTables;
using testing::Describe;
using testing::FillValidEpisode;
using testing::Invalid;
using testing::RecordingObserver;

// These lists repeat what ApcProcessor::Declared() names, so a change to the declaration has to be
// made here as well.
const FieldNameList kInputEpisodeFields = {"PROCODET", "Age",      "SEX",       "CLASSPAT", "ADMIMETH",
                                           "MAINSPEF", "TRETSPEF", "Diagnosis", "Procedure"};
const FieldNameList kOutputEpisodeFields = {"DominantNpoc", "DominantServiceLine", "ServiceLine"};
// The spell gets just the dominant values; the "ServiceLine" list belongs to the episodes.
const FieldNameList kOutputSpellFields = {"DominantNpoc", "DominantServiceLine"};

// The store is filled but the mode is left unprepared, so that a test can remove tables first or
// check the unprepared state.
class ApcProcessorTest : public ::testing::Test {
 protected:
  ApcProcessorTest() { BuildModeTables(store); }

  // The bindings point into the store, so it is declared before the mode and is destroyed after
  // it.
  ReferenceData store;
  ApcProcessor apc;
};

// Prepare binds in a fixed order and stops at the first table it lacks. Each case removes one
// table and checks how far the binding got and which message came back.
TEST_F(ApcProcessorTest, PrepareFailsAtTheFirstMissingTableKeepingEarlierBindings) {
  const struct {
    const char* missing;
    std::function<void(ReferenceData&)> remove;
    // Counts the bindings complete before the failure, in the order given. Without "HV_dom" it is
    // 4: validator, lookup, procHier and identifier are bound, episodeDominance is not.
    int stepsBound;  // validator, lookup, procHier, identifier, episodeDominance
    const char* error;
  } cases[] = {
      {"Approach", [](ReferenceData& s) { s.RemoveList("Approach"); }, 1,
       "Lists.csv.enc: the list \"Approach\" is missing: the APC mode cannot be prepared"},
      {"Site", [](ReferenceData& s) { s.RemoveList("Site"); }, 1,
       "Lists.csv.enc: the list \"Site\" is missing: the APC mode cannot be prepared"},
      {"ProcHier", [](ReferenceData& s) { s.RemoveList("ProcHier"); }, 2,
       "Lists.csv.enc: the list \"ProcHier\" is missing: the APC mode cannot be prepared"},
      {"APC table", [](ReferenceData& s) { s.RemoveIdentificationTable("APC", "Default"); }, 3,
       "TriggerAndRulesToHrg.csv.enc: no rows for the grouping set \"APC\", variant \"Default\": the APC "
       "mode cannot be prepared"},
      {"HV_dom", [](ReferenceData& s) { s.RemoveList("HV_dom"); }, 4,
       "Lists.csv.enc: the list \"HV_dom\" is missing: the APC mode cannot be prepared"},
      {"HV_dom_sp", [](ReferenceData& s) { s.RemoveList("HV_dom_sp"); }, 5,
       "Lists.csv.enc: the list \"HV_dom_sp\" is missing: the APC mode cannot be prepared"},
  };
  for (const auto& c : cases) {
    // Each case has its own store and mode, so no binding or removal carries over from the case
    // before.
    ReferenceData partial;
    BuildModeTables(partial);
    c.remove(partial);
    ApcProcessor mode;
    EXPECT_EQ(mode.Prepare(partial).ToString(), c.error) << c.missing;
    // The validator is the first binding and none of the removed tables feeds it, so it is there
    // in each case. It must be an ASSERT, since the next line dereferences it.
    ASSERT_NE(mode.Bindings().validator(), nullptr) << c.missing;
    EXPECT_EQ(mode.Bindings().validator()->checks().size(), 8u) << c.missing;
    if (c.stepsBound >= 2) {
      EXPECT_EQ(mode.Bindings().lookup().modifierLists.size(), 2u) << c.missing;
    }
    // Each comparison holds from the step that makes the binding. The "ProcHier" case stops at 2,
    // so procHier is null; the "APC table" case stops at 3, so procHier is set but the identifier
    // has no table.
    EXPECT_EQ(mode.Bindings().procHier() != nullptr, c.stepsBound >= 3) << c.missing;
    EXPECT_EQ(mode.Bindings().identifier().table() != nullptr, c.stepsBound >= 4) << c.missing;
    EXPECT_EQ(mode.Bindings().episodeDominance() != nullptr, c.stepsBound >= 5) << c.missing;
    // These three come after the last step counted, so they are null even in the "HV_dom_sp" case,
    // which gets to 5.
    EXPECT_EQ(mode.Bindings().spellDominance(), nullptr) << c.missing;
    EXPECT_EQ(mode.Bindings().npocTable(), nullptr) << c.missing;
    EXPECT_EQ(mode.Bindings().outputCodeTable(), nullptr) << c.missing;
    // The field lists are filled only when preparation succeeds; a mode that failed at first
    // offers none.
    EXPECT_TRUE(mode.InputEpisodeFields().empty()) << c.missing;
    EXPECT_TRUE(mode.OutputEpisodeFields().empty()) << c.missing;
    EXPECT_TRUE(mode.OutputSpellFields().empty()) << c.missing;
  }
}

// A mode may be prepared again, for instance with a reloaded store. The second call must replace
// the field lists, not append to them, and must not leave pointers into the earlier store.
TEST_F(ApcProcessorTest, PrepareAgainDropsOldBindingsAndNeverDoublesLists) {
  ASSERT_TRUE(apc.Prepare(store).ok());
  ASSERT_TRUE(apc.Prepare(store).ok());
  EXPECT_EQ(apc.InputEpisodeFields(), kInputEpisodeFields);
  EXPECT_EQ(apc.OutputEpisodeFields(), kOutputEpisodeFields);
  EXPECT_EQ(apc.OutputSpellFields(), kOutputSpellFields);
  EXPECT_TRUE(apc.InputSpellFields().empty());
  EXPECT_EQ(apc.Bindings().spellDominance(), store.FindList("HV_dom_sp"));
  EXPECT_EQ(apc.Bindings().npocTable(), &store.serviceLineToNPoC());
  EXPECT_EQ(apc.Bindings().outputCodeTable(), &store.serviceLineToOutputCode());

  // A later store without "HV_dom": nothing of the first store survives, the
  // lists stay as the last successful preparation left them.
  ReferenceData reloaded;
  BuildModeTables(reloaded);
  reloaded.RemoveList("HV_dom");
  EXPECT_FALSE(apc.Prepare(reloaded).ok());
  // The second preparation got past "ProcHier" and the identification table before it missed
  // "HV_dom", so these two already point into the new store.
  EXPECT_EQ(apc.Bindings().procHier(), reloaded.FindList("ProcHier"));
  EXPECT_EQ(apc.Bindings().identifier().table(), reloaded.FindIdentificationTable("APC", "Default"));
  EXPECT_EQ(apc.Bindings().episodeDominance(), nullptr);
  // The new store does have "HV_dom_sp", but binding stopped before it. Null here shows that the
  // pointer into the first store was dropped.
  EXPECT_EQ(apc.Bindings().spellDominance(), nullptr);
  EXPECT_EQ(apc.Bindings().npocTable(), nullptr);
  EXPECT_EQ(apc.InputEpisodeFields(), kInputEpisodeFields);
}

// A missing validation list does not make Prepare fail, unlike the lists in the cases above; it
// only drops the check that needs it.
TEST_F(ApcProcessorTest, MissingValidationListLeavesItsFieldUnchecked) {
  store.RemoveValidationList("SEX");
  ASSERT_TRUE(apc.Prepare(store).ok());
  // One fewer than the 8 checks of the full store.
  EXPECT_EQ(apc.Bindings().validator()->checks().size(), 7u);
  EpisodeRecord episode;
  FillValidEpisode(episode, "APC");
  // With the list in place "9" is reported as invalid, as the three-episode test below shows; here
  // it must pass.
  episode.SetField("SEX", "9");
  EXPECT_TRUE(apc.ValidateEpisode(episode));
  EXPECT_TRUE(episode.errors.empty());
}

// The mode stays unprepared here, because ValidateSpell reads nothing but the records.
TEST_F(ApcProcessorTest, ValidateSpellTiesEpisodesToTheSpell) {
  // Absent and empty "SpellId" differ: when absent, the spell's "Id" decides; when empty, it is an
  // error even beside a spell "Id" of "S1". The last case, "S9" against "S1", passes because the
  // two values are not compared.
  const struct {
    const char* name;
    const char* spellId;     // nullptr: absent
    const char* episodeId;   // "SpellId" of the episode; nullptr: absent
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
    EXPECT_TRUE(apc.ValidateSpell(spell)) << c.name;
    // The entry lands on the episode, although its section is "spell".
    EXPECT_EQ(Describe(episode.errors),
              c.error ? std::vector<std::string>{Blank("Id", "", "spell")}
                      : std::vector<std::string>{})
        << c.name;
    ASSERT_NE(spell.FindField("Id"), nullptr) << c.name;  // created when absent
    EXPECT_TRUE(spell.errors.empty()) << c.name;
  }
}

// Covers what ValidateEpisode adds to the validator: the first diagnosis and "PROCODET" must be
// there. The expected lists also fix the order of errors, with the validator's entries first, then
// "Diagnosis", then "PROCODET".
TEST_F(ApcProcessorTest, ValidateEpisodeInsistsOnPrimaryDiagnosisAndProvider) {
  ASSERT_TRUE(apc.Prepare(store).ok());
  const struct {
    const char* name;
    std::function<void(EpisodeRecord&)> change;
    std::vector<std::string> expected;
  } cases[] = {
      {"valid", [](EpisodeRecord&) {}, {}},
      {"empty primary diagnosis the validator accepts",
       [](EpisodeRecord& e) { e.listFields["Diagnosis"] = {"", "D2"}; }, {Blank("Diagnosis", "0")}},
      {"no diagnosis", [](EpisodeRecord& e) { e.listFields.erase("Diagnosis"); },
       {Blank("Diagnosis", "0")}},
      {"PROCODET absent", [](EpisodeRecord& e) { e.fields.erase("PROCODET"); }, {Blank("PROCODET")}},
      {"lower-case code", [](EpisodeRecord& e) { e.listFields["Diagnosis"] = {"d1"}; },
       {Invalid("Diagnosis", "d1", "0")}},
      {"invalid procedure before invalid diagnosis",
       [](EpisodeRecord& e) {
         // The position in an error counts from 0 and includes blank entries: "PX" is reported at
         // 2 although the blank at 1 gives no error itself.
         e.listFields["Diagnosis"] = {"D1", "DX"};
         e.listFields["Procedure"] = {"P1", "", "PX"};
       },
       {Invalid("Procedure", "PX", "2"), Invalid("Diagnosis", "DX", "1")}},
      {"everything blank",
       [](EpisodeRecord& e) {
         // Of the 8 checks, the six on single fields each report a blank. The two on lists find
         // nothing to check, so the blank diagnosis comes from ValidateEpisode's own test and
         // "Procedure" is not reported at all.
         e.fields.clear();
         e.listFields.clear();
       },
       {Blank("ADMIMETH"), Blank("Age"), Blank("SEX"), Blank("MAINSPEF"), Blank("CLASSPAT"),
        Blank("TRETSPEF"), Blank("Diagnosis", "0"), Blank("PROCODET")}},
  };
  for (const auto& c : cases) {
    EpisodeRecord episode;
    FillValidEpisode(episode, "APC");
    c.change(episode);
    // An episode is valid exactly when no error is expected, so one list serves both checks.
    EXPECT_EQ(apc.ValidateEpisode(episode), c.expected.empty()) << c.name;
    EXPECT_EQ(Describe(episode.errors), c.expected) << c.name;
    // Both presence checks read through get-or-create.
    EXPECT_NE(episode.FindListField("Diagnosis"), nullptr) << c.name;
    // This holds even where the case erased the field: a look for a missing value leaves an empty
    // one in the record.
    EXPECT_NE(episode.FindField("PROCODET"), nullptr) << c.name;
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
  // The reference is finished with before the next AddEpisode call, and the results are read
  // through spell.episodes again, so nothing here depends on episodes staying at the same address.
  EpisodeRecord& first = spell.AddEpisode();
  FillValidEpisode(first, "APC");
  first.listFields["ServiceLine"] = {"SL_P"};
  first.listFields["Procedure"] = {"P1", "P2"};
  FillValidEpisode(spell.AddEpisode(), "APC");
  EpisodeRecord& failing = spell.AddEpisode();
  FillValidEpisode(failing, "APC");
  // The spell has an "Id", but an empty "SpellId" ties the episode to nothing, so this gives the
  // first of its four errors.
  failing.SetField("SpellId", "");
  failing.SetField("SEX", "9");
  failing.listFields["Diagnosis"] = {"", "D1"};
  failing.fields.erase("PROCODET");

  ASSERT_TRUE(apc.Process(spell));
  const EpisodeRecord& e0 = spell.episodes[0];
  const EpisodeRecord& e1 = spell.episodes[1];
  const EpisodeRecord& e2 = spell.episodes[2];

  EXPECT_EQ(*e0.FindField("DGVP"), "P2");
  EXPECT_EQ(*e0.FindField("DominantServiceLine"), "9");  // SL_P by HV_dom, then its code
  EXPECT_EQ(*e0.FindField("DominantNpoc"), "NP_P");      // looked up before the code
  // The list held SL_P, SL_X and SL_Y. The first two map to "9" and "10", and SL_Y has no code and
  // keeps its name. The result is not in input order: "10" stands before "9", as it does when they
  // are compared as text.
  EXPECT_EQ(*e0.FindListField("ServiceLine"), (TextList{"10", "9", "SL_Y"}));
  EXPECT_TRUE(e0.success);

  EXPECT_EQ(*e1.FindField("DGVP"), "");  // no procedure ranked
  EXPECT_EQ(*e1.FindField("DominantServiceLine"), "SL_Y");  // no output code
  EXPECT_EQ(*e1.FindField("DominantNpoc"), "NP_Y");
  EXPECT_EQ(*e1.FindListField("ServiceLine"), (TextList{"10", "SL_Y"}));
  EXPECT_TRUE(e1.success);

  // The spell check runs over the episodes before any of them is validated, so its entry comes
  // first, followed by the validator's and then the two presence checks.
  EXPECT_EQ(Describe(e2.errors),
            (std::vector<std::string>{Blank("Id", "", "spell"), Invalid("SEX", "9"),
                                      Blank("Diagnosis", "0"), Blank("PROCODET")}));
  // Absent, not empty: an invalid episode skips selection altogether, whereas the valid episode 1
  // without a ranked procedure has "DGVP" set to "".
  EXPECT_EQ(e2.FindField("DGVP"), nullptr);
  EXPECT_EQ(e2.FindField("DominantServiceLine"), nullptr);
  EXPECT_EQ(e2.FindField("DominantNpoc"), nullptr);
  ASSERT_NE(e2.FindListField("ServiceLine"), nullptr);  // created by the final mapping
  EXPECT_TRUE(e2.FindListField("ServiceLine")->empty());
  EXPECT_FALSE(e2.success);

  // HV_dom_sp prefers SL_X, which neither episode chose for itself.
  EXPECT_EQ(*spell.FindField("DominantServiceLine"), "10");
  // The value is looked up for SL_X before the service line is replaced by its output code "10".
  EXPECT_EQ(*spell.FindField("DominantNpoc"), "NP_X");
  EXPECT_TRUE(spell.success);  // episode errors do not count
  EXPECT_EQ(spell.result, &spell);
}

TEST_F(ApcProcessorTest, SpellWithoutEpisodesGetsAnEmptyDominantServiceLine) {
  ASSERT_TRUE(apc.Prepare(store).ok());
  SpellRecord spell;
  spell.SetField("Id", "S1");
  EXPECT_TRUE(apc.Process(spell));
  ASSERT_NE(spell.FindField("DominantServiceLine"), nullptr);
  EXPECT_EQ(*spell.FindField("DominantServiceLine"), "");
  // With no episodes there is no service line to choose, so the dominant one is written as empty
  // and no NPOC field is created.
  EXPECT_EQ(spell.FindField("DominantNpoc"), nullptr);
  EXPECT_TRUE(spell.success);

  // The error was there before Process ran. Success is judged on the spell's whole error list, so
  // an error brought in with the request also prevents it.
  SpellRecord flagged;
  flagged.AddError(ErrorEntry::WithMessage("Id", "from the request"));
  EXPECT_TRUE(apc.Process(flagged));
  EXPECT_FALSE(flagged.success);
}

TEST_F(ApcProcessorTest, EveryEpisodeIsProcessedBeyondThePublishedLimit) {
  ASSERT_TRUE(apc.Prepare(store).ok());
  SpellRecord spell;
  spell.SetField("Id", "S1");
  // One episode more than MaxEpisodes(). Process loops over all episodes it is given and does not
  // compare their number with that limit.
  for (int i = 0; i < apc.MaxEpisodes() + 1; ++i) FillValidEpisode(spell.AddEpisode(), "APC");
  EXPECT_TRUE(apc.Process(spell));
  EXPECT_TRUE(spell.episodes.back().success);
  EXPECT_EQ(*spell.episodes.back().FindListField("ServiceLine"), (TextList{"10", "SL_Y"}));
}

// Never prepared: nothing is validated or grouped, and nothing is reported
// as a success.
TEST_F(ApcProcessorTest, UnpreparedModeProcessesSafely) {
  SpellRecord spell;
  spell.SetField("Id", "S1");
  FillValidEpisode(spell.AddEpisode(), "APC");
  // A copy, not a reference, so that it keeps the state from before Process for the comparisons
  // below.
  const EpisodeRecord before = spell.episodes[0];
  EXPECT_TRUE(apc.Process(spell));
  EXPECT_FALSE(spell.episodes[0].success);
  // ValidateEpisode returns before it reads or creates a field when there is no validator, so the
  // episode has neither errors nor new fields. Success must therefore depend on the validator as
  // well, or this episode would count as grouped.
  EXPECT_TRUE(spell.episodes[0].errors.empty());
  EXPECT_EQ(spell.episodes[0].fields, before.fields);
  EXPECT_EQ(spell.episodes[0].listFields, before.listFields);
  // A prepared mode would write this field even for a spell without episodes; an unprepared one
  // leaves it out.
  EXPECT_EQ(spell.FindField("DominantServiceLine"), nullptr);
  EXPECT_FALSE(spell.success);
  EXPECT_TRUE(apc.OutputEpisodeFields().empty());
}

// Fixes the full sequence of observer calls for one valid episode, so an added, dropped or moved
// call in Process or the steps it runs shows up here.
TEST_F(ApcProcessorTest, ObserverSeesEachDecisionInOrder) {
  ASSERT_TRUE(apc.Prepare(store).ok());
  SpellRecord spell;  // no "Id": the episode gets the spell entry first
  EpisodeRecord& episode = spell.AddEpisode();
  FillValidEpisode(episode, "APC");
  episode.listFields["Procedure"] = {"P1"};
  RecordingObserver observer;
  ASSERT_TRUE(apc.Process(spell, &observer));
  // The blank "Id" error exists before validation, which adds none, so the episode passes with one
  // error and is still grouped. "best" marks a candidate that beats those before it: in the
  // episode SL_X leads with 3 until SL_Y brings 4, while in the spell SL_X has 8 and SL_Y's 2 does
  // not replace it. The last two "output" events belong to the episode's "ServiceLine" list, which
  // is mapped only after the spell has made its choice.
  EXPECT_EQ(observer.events, (std::vector<std::string>{
                                 "spell validated",
                                 "start 0",
                                 "validated 1/1 passed",
                                 "dgvp candidate P1 1 best",
                                 "dgvp P1",
                                 "identify",
                                 "episode candidate SL_X 3 best",
                                 "episode candidate SL_Y 4 best",
                                 "npoc SL_Y NP_Y",
                                 "output SL_Y -",
                                 "end 0",
                                 "spell candidate SL_X 8 best",
                                 "spell candidate SL_Y 2",
                                 "npoc SL_X NP_X",
                                 "output SL_X 10",
                                 "output SL_X 10",
                                 "output SL_Y -",
                                 "spell end",
                             }));
}

}  // namespace
}  // namespace zeb
