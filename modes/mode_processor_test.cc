// What the two modes share, each case run for both: a preparation that
// stops at the first missing table and one that starts afresh, episode
// validation, grouping when never prepared, and what an observer is told.
// A table of cases holds both modes' rows; what only one mode does is in
// its own test.
#include "modes/mode_processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "modes/apc_processor.h"
#include "modes/nac_processor.h"
#include "testing/mode_test_tables.h"

namespace zeb {
namespace {

using testing::Blank;
using testing::Invalid;

// What tells the two modes apart in these cases.
struct ModeFacts {
  // Key of the row: it has to spell Mode::Declared().name exactly, since that is what the fixture
  // looks it up by.
  const char* mode;
  FieldNameList inputEpisodeFields;
  FieldNameList outputEpisodeFields;
  FieldNameList outputSpellFields;
  const char* spellRanks;  // the spell's dominance list; nullptr: none
  // Decides whether ValidateEpisode is expected to leave a "Diagnosis" list behind in the episode,
  // even where the case had erased it.
  bool insistsOnPrimaryDiagnosis;
  bool firstEpisodeStandsForTheSpell;  // spell.result, else the spell itself
};

// The expected lists are written out here instead of being read from Declared(), so a changed
// declaration fails the tests until its row is changed too. A type added to Modes needs a row, or
// facts() throws.
const ModeFacts kModeFacts[] = {
    {"APC",
     {"PROCODET", "Age", "SEX", "CLASSPAT", "ADMIMETH", "MAINSPEF", "TRETSPEF", "Diagnosis",
      "Procedure"},
     {"DominantNpoc", "DominantServiceLine", "ServiceLine"},
     {"DominantNpoc", "DominantServiceLine"},
     "HV_dom_sp",
     true,
     false},
    {"NAC",
     {"PROCODET", "Age", "SEX", "ATTENDED", "REFSOURC", "MAINSPEF", "TRETSPEF", "Diagnosis",
      "Procedure"},
     {"DominantNpoc", "DominantServiceLine"},
     {},
     nullptr,
     false,
     true},
};

// The result points into the static table, so callers may keep it for the whole run.
const ModeFacts* FindFacts(std::string_view mode) {
  for (const ModeFacts& facts : kModeFacts) {
    // One side is a string_view, so this compares characters and not the addresses of two
    // literals.
    if (mode == facts.mode) return &facts;
  }
  return nullptr;
}

// The rows of a table of cases that are the mode's; a mode without any, or
// a row of no mode, is a fault of the table.
template <typename Row, size_t kCount>
std::vector<const Row*> RowsOf(const Row (&cases)[kCount], const std::string& mode) {
  // Holds pointers into the caller's array, which therefore has to outlive the result.
  std::vector<const Row*> rows;
  for (const Row& row : cases) {
    // Tests the other mode's rows as well: a misspelt mode name would otherwise match neither
    // mode, and its case would silently never run.
    EXPECT_NE(FindFacts(row.mode), nullptr) << "a case of no mode: " << row.mode;
    if (mode == row.mode) rows.push_back(&row);
  }
  // With no rows the caller's loop would run zero times and the test would pass without checking
  // anything.
  EXPECT_FALSE(rows.empty()) << "no cases for " << mode;
  return rows;
}

// GoogleTest builds a new fixture for each test, so edits to the store don't carry over. The mode
// starts unprepared, and a test that needs bindings calls Prepare itself. The store is declared
// before the mode so that it is destroyed after it, because the mode's bindings point into the
// store.
template <typename Mode>
class BothModes : public ::testing::Test {
 protected:
  // Inside zeb, "testing::" finds the project's own test helpers; GoogleTest's namespace has to be
  // written "::testing::".
  BothModes() { testing::BuildModeTables(store); }

  const ModeFacts& facts() const {
    if (const ModeFacts* found = FindFacts(name)) return *found;
    // A reference can't say "not found", so a missing row ends the test with an exception.
    throw std::logic_error("no facts for the mode " + name);
  }

  const std::string name{Mode::Declared().name};  // "APC" or "NAC"
  ReferenceData store;
  Mode mode;
};

// Gives the typed suites readable names, such as BothModes/APC in place of BothModes/0; the type's
// index is not needed for that.
struct ModeName {
  template <typename Mode>
  static std::string GetName(int) {
    return std::string(Mode::Declared().name);
  }
};

using Modes = ::testing::Types<ApcProcessor, NacProcessor>;
TYPED_TEST_SUITE(BothModes, Modes, ModeName);

// Each row takes one table out of an otherwise full store. Prepare binds in declaration order and
// stops at the first failure, so the position of the missing table decides which bindings exist
// afterwards.
TYPED_TEST(BothModes, PrepareFailsAtTheFirstMissingTableKeepingEarlierBindings) {
  const struct {
    const char* mode;
    const char* missing;  // a list; nullptr: the mode's identification table
    // Counts the completed steps from the left. Without "ProcHier" the validator and the lookup
    // are bound, which gives 2. "Approach" and "Site" both give 1, because the lookup step is
    // complete only with both modifier lists.
    int stepsBound;       // validator, lookup, procHier, identifier, episodeDominance
    const char* error;
  } cases[] = {
      {"APC", "Approach", 1,
       "Lists.csv.enc: the list \"Approach\" is missing: the APC mode cannot be prepared"},
      {"APC", "Site", 1,
       "Lists.csv.enc: the list \"Site\" is missing: the APC mode cannot be prepared"},
      {"APC", "ProcHier", 2,
       "Lists.csv.enc: the list \"ProcHier\" is missing: the APC mode cannot be prepared"},
      {"APC", nullptr, 3,
       "TriggerAndRulesToHrg.csv.enc: no rows for the grouping set \"APC\", variant "
       "\"Default\": the APC mode cannot be prepared"},
      {"APC", "HV_dom", 4,
       "Lists.csv.enc: the list \"HV_dom\" is missing: the APC mode cannot be prepared"},
      {"APC", "HV_dom_sp", 5,
       "Lists.csv.enc: the list \"HV_dom_sp\" is missing: the APC mode cannot be prepared"},
      {"NAC", "Approach", 1,
       "Lists.csv.enc: the list \"Approach\" is missing: the NAC mode cannot be prepared"},
      {"NAC", "Site", 1,
       "Lists.csv.enc: the list \"Site\" is missing: the NAC mode cannot be prepared"},
      {"NAC", "ProcHier", 2,
       "Lists.csv.enc: the list \"ProcHier\" is missing: the NAC mode cannot be prepared"},
      {"NAC", nullptr, 3,
       "TriggerAndRulesToHrg.csv.enc: no rows for the grouping set \"NAC\", variant "
       "\"Default\": the NAC mode cannot be prepared"},
      {"NAC", "HV_dom", 4,
       "Lists.csv.enc: the list \"HV_dom\" is missing: the NAC mode cannot be prepared"},
  };
  for (const auto* c : RowsOf(cases, this->name)) {
    const char* missing = c->missing ? c->missing : "identification table";
    ReferenceData partial;
    testing::BuildModeTables(partial);
    if (c->missing) {
      partial.RemoveList(c->missing);
    } else {
      partial.RemoveIdentificationTable(c->mode, "Default");
    }
    // A new mode for each row, hiding the fixture's: bindings or field lists left from an earlier
    // row would blur what this Prepare did.
    TypeParam mode;
    const Status prepared = mode.Prepare(partial);
    EXPECT_FALSE(prepared.ok()) << missing;
    EXPECT_EQ(prepared.ToString(), c->error) << missing;
    // ASSERT, because the next check dereferences the validator.
    ASSERT_NE(mode.Bindings().validator(), nullptr) << missing;
    // Eight is the nine input episode fields less "PROCODET", whose presence ValidateEpisode tests
    // outside the validator.
    EXPECT_EQ(mode.Bindings().validator()->checks().size(), 8u) << missing;
    if (c->stepsBound >= 2) {
      EXPECT_EQ(mode.Bindings().lookup().modifierLists.size(), 2u) << missing;
    }
    // Comparing two truth values checks both directions: bound if the step was reached, null if
    // not. With "HV_dom" missing (4), procHier and the identification table must be there and
    // episodeDominance must not.
    EXPECT_EQ(mode.Bindings().procHier() != nullptr, c->stepsBound >= 3) << missing;
    EXPECT_EQ(mode.Bindings().identifier().table() != nullptr, c->stepsBound >= 4) << missing;
    EXPECT_EQ(mode.Bindings().episodeDominance() != nullptr, c->stepsBound >= 5) << missing;
    EXPECT_EQ(mode.Bindings().spellDominance(), nullptr) << missing;
    // Null even in the rows that lack only the last declared list, so these two tables may be
    // bound only after every declared need has succeeded.
    EXPECT_EQ(mode.Bindings().npocTable(), nullptr) << missing;
    EXPECT_EQ(mode.Bindings().outputCodeTable(), nullptr) << missing;
    EXPECT_TRUE(mode.InputEpisodeFields().empty()) << missing;
    EXPECT_TRUE(mode.OutputEpisodeFields().empty()) << missing;
    EXPECT_TRUE(mode.OutputSpellFields().empty()) << missing;
  }
}

TYPED_TEST(BothModes, PrepareAgainDropsOldBindingsAndNeverDoublesLists) {
  TypeParam& mode = this->mode;
  const ReferenceData& store = this->store;
  const ModeFacts& facts = this->facts();
  ASSERT_TRUE(mode.Prepare(store).ok());
  // If the second call appended instead of replacing, the input episode list would hold 18 names
  // instead of 9.
  ASSERT_TRUE(mode.Prepare(store).ok());
  EXPECT_EQ(mode.InputEpisodeFields(), facts.inputEpisodeFields);
  EXPECT_EQ(mode.OutputEpisodeFields(), facts.outputEpisodeFields);
  EXPECT_EQ(mode.OutputSpellFields(), facts.outputSpellFields);
  EXPECT_TRUE(mode.InputSpellFields().empty());
  // Compares addresses: the binding has to be the store's own list and not a copy.
  EXPECT_EQ(mode.Bindings().episodeDominance(), store.FindList("HV_dom"));
  EXPECT_EQ(mode.Bindings().spellDominance(),
            facts.spellRanks ? store.FindList(facts.spellRanks) : nullptr);
  EXPECT_EQ(mode.Bindings().identifier().table(),
            store.FindIdentificationTable(this->name, "Default"));
  EXPECT_EQ(mode.Bindings().npocTable(), &store.serviceLineToNPoC());
  EXPECT_EQ(mode.Bindings().outputCodeTable(), &store.serviceLineToOutputCode());

  // A later store without "HV_dom": nothing of the first store survives, the
  // lists stay as the last successful preparation left them.
  ReferenceData reloaded;
  // Both stores are alive with equal contents, so only the addresses below can tell which of them
  // a binding points to.
  testing::BuildModeTables(reloaded);
  // "HV_dom" comes after "ProcHier" and the identification table in both modes, so those two are
  // bound to the new store before the failure.
  reloaded.RemoveList("HV_dom");
  EXPECT_FALSE(mode.Prepare(reloaded).ok());
  EXPECT_EQ(mode.Bindings().procHier(), reloaded.FindList("ProcHier"));
  EXPECT_EQ(mode.Bindings().identifier().table(),
            reloaded.FindIdentificationTable(this->name, "Default"));
  EXPECT_EQ(mode.Bindings().episodeDominance(), nullptr);
  EXPECT_EQ(mode.Bindings().spellDominance(), nullptr);
  EXPECT_EQ(mode.Bindings().npocTable(), nullptr);
  EXPECT_EQ(mode.InputEpisodeFields(), facts.inputEpisodeFields);
}

// The value checks come first, in the mode's order; then "APC" insists on
// a primary diagnosis, and both modes on the provider ("PROCODET").
TYPED_TEST(BothModes, ValidateEpisodeChecksValuesThenWhatMustBePresent) {
  ASSERT_TRUE(this->mode.Prepare(this->store).ok());
  const auto noDiagnosis = [](EpisodeRecord& e) { e.listFields.erase("Diagnosis"); };
  const auto emptyPrimaryDiagnosis = [](EpisodeRecord& e) {
    e.listFields["Diagnosis"] = {"", "D2"};
  };
  // Neither mode reports the missing "Procedure": "NAC" expects six blanks from the value checks
  // and then "PROCODET", and "APC" has "Diagnosis" in between.
  const auto everythingBlank = [](EpisodeRecord& e) {
    e.fields.clear();
    e.listFields.clear();
  };
  const struct {
    const char* mode;
    const char* name;
    std::function<void(EpisodeRecord&)> change;
    // In the order recorded; an empty list also means that ValidateEpisode must return true.
    std::vector<std::string> expected;
  } cases[] = {
      {"APC", "valid", [](EpisodeRecord&) {}, {}},
      {"APC",
       "empty primary diagnosis the validator accepts",
       emptyPrimaryDiagnosis,
       {Blank("Diagnosis", "0")}},
      {"APC", "no diagnosis", noDiagnosis, {Blank("Diagnosis", "0")}},
      {"APC",
       "PROCODET absent",
       [](EpisodeRecord& e) { e.fields.erase("PROCODET"); },
       {Blank("PROCODET")}},
      {"APC",
       "lower-case code",
       [](EpisodeRecord& e) { e.listFields["Diagnosis"] = {"d1"}; },
       {Invalid("Diagnosis", "d1", "0")}},
      {"APC",
       "invalid procedure before invalid diagnosis",
       [](EpisodeRecord& e) {
         e.listFields["Diagnosis"] = {"D1", "DX"};
         // The empty entry causes no error but keeps its place, so "PX" is reported at position 2.
         // The procedure error comes first although the diagnosis was set first: the order is that
         // of the mode's checks.
         e.listFields["Procedure"] = {"P1", "", "PX"};
       },
       {Invalid("Procedure", "PX", "2"), Invalid("Diagnosis", "DX", "1")}},
      {"APC",
       "everything blank",
       everythingBlank,
       {Blank("ADMIMETH"), Blank("Age"), Blank("SEX"), Blank("MAINSPEF"), Blank("CLASSPAT"),
        Blank("TRETSPEF"), Blank("Diagnosis", "0"), Blank("PROCODET")}},
      {"NAC", "no diagnosis is valid", noDiagnosis, {}},
      {"NAC", "empty primary diagnosis is skipped", emptyPrimaryDiagnosis, {}},
      {"NAC",
       "invalid diagnosis before invalid procedure",
       [](EpisodeRecord& e) {
         e.listFields["Diagnosis"] = {"DX"};
         e.listFields["Procedure"] = {"PX"};
       },
       {Invalid("Diagnosis", "DX", "0"), Invalid("Procedure", "PX", "0")}},
      {"NAC",
       "everything blank",
       everythingBlank,
       {Blank("Age"), Blank("ATTENDED"), Blank("SEX"), Blank("MAINSPEF"), Blank("REFSOURC"),
        Blank("TRETSPEF"), Blank("PROCODET")}},
  };
  for (const auto* c : RowsOf(cases, this->name)) {
    EpisodeRecord episode;
    testing::FillValidEpisode(episode, c->mode);
    c->change(episode);
    EXPECT_EQ(this->mode.ValidateEpisode(episode), c->expected.empty()) << c->name;
    EXPECT_EQ(testing::Describe(episode.errors), c->expected) << c->name;
    // The presence checks read through get-or-create.
    if (this->facts().insistsOnPrimaryDiagnosis) {
      EXPECT_NE(episode.FindListField("Diagnosis"), nullptr) << c->name;
    }
    // Holds also for the rows that erased the field: validation puts it back empty, so
    // ValidateEpisode changes more of the episode than its errors.
    EXPECT_NE(episode.FindField("PROCODET"), nullptr) << c->name;
  }
}

// Never prepared: nothing is validated or grouped, and nothing is reported
// as a success.
TYPED_TEST(BothModes, UnpreparedModeProcessesSafely) {
  SpellRecord spell;
  spell.SetField("Id", "S1");
  testing::FillValidEpisode(spell.AddEpisode(), this->name);
  // A copy taken before Process, to show that the episode's fields stay untouched.
  const EpisodeRecord before = spell.episodes[0];
  // True only says that the spell had an episode to handle; whether grouping worked is told by the
  // success flags.
  EXPECT_TRUE(this->mode.Process(spell));
  EXPECT_FALSE(spell.episodes[0].success);
  EXPECT_TRUE(spell.episodes[0].errors.empty());
  EXPECT_EQ(spell.episodes[0].fields, before.fields);
  EXPECT_EQ(spell.episodes[0].listFields, before.listFields);
  EXPECT_EQ(spell.FindField("DominantServiceLine"), nullptr);
  EXPECT_FALSE(spell.success);
  // The casts give both branches of the conditional one common pointer type.
  EXPECT_EQ(spell.result, this->facts().firstEpisodeStandsForTheSpell
                              ? static_cast<FieldRecord*>(&spell.episodes[0])
                              : static_cast<FieldRecord*>(&spell));
  EXPECT_TRUE(this->mode.OutputEpisodeFields().empty());
}

// One valid episode of a spell without "Id": "APC" checks the spell first
// and gives the episode the spell's entry; "NAC" prefixes its dominant
// service line before looking up its output code.
TYPED_TEST(BothModes, ObserverSeesEachDecisionInOrder) {
  const struct {
    const char* mode;
    const char* procedure;  // nullptr: none
    // In "APC" the higher rank wins: SL_Y (4) beats SL_X (3) for the episode, while SL_X (8) beats
    // SL_Y (2) for the spell. "NAC" has no candidate events, because it takes the first service
    // line identified, SL_Y. It looks up NP_Y before adding the prefix, and N1 under "NCBSL_Y"
    // after it.
    std::vector<std::string> events;
  } cases[] = {
      {"APC",
       "P1",
       {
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
       }},
      {"NAC",
       nullptr,
       {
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
       }},
  };
  ASSERT_TRUE(this->mode.Prepare(this->store).ok());
  for (const auto* c : RowsOf(cases, this->name)) {
    SpellRecord spell;
    EpisodeRecord& episode = spell.AddEpisode();
    testing::FillValidEpisode(episode, c->mode);
    if (c->procedure) episode.listFields["Procedure"] = {c->procedure};
    testing::RecordingObserver observer;
    ASSERT_TRUE(this->mode.Process(spell, &observer));
    // Compares the whole sequence, so an extra, missing or reordered notification fails the case.
    EXPECT_EQ(observer.events, c->events);
  }
}

}  // namespace
}  // namespace zeb
