/*
 * Exercises the dominance steps one at a time on small hand-made records and tables, without
 * preparing a mode. Ranks makes the rank lists and IndexOf joins up to four tables into the index
 * that the service-line steps read. Each test declares its tables ahead of the index, so they
 * outlive it. The return values differ in meaning: the two service-line selections report whether
 * a line was chosen, while the other steps report whether their table was bound, even when the
 * lookup found nothing.
 */
#include "modes/dominance.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "testing/mode_test_tables.h"

namespace zeb {
namespace {

// A code left out of the pairs is unranked. That is not the same as a rank of -1 or less, which is
// found but cannot beat the starting best of -1.
ValueList Ranks(std::initializer_list<std::pair<const char*, int32_t>> ranks) {
  ValueList list;
  for (const auto& [code, rank] : ranks) list.Set(code, rank);
  return list;
}

// The index a mode's preparation builds over the tables it bound.
std::unique_ptr<ServiceLineIndex> IndexOf(const ValueList* episodeRanks,
                                          const ValueList* spellRanks,
                                          const ServiceLineTable* npocTable,
                                          const ServiceLineTable* outputCodeTable) {
  // A null argument leaves that table unbound, which the steps treat like having no index at all.
  auto index = std::make_unique<ServiceLineIndex>();
  index->Build(episodeRanks, spellRanks, npocTable, outputCodeTable);
  return index;
}

// nullptr means the field is absent, which these tests keep apart from a field that is present but
// empty.
const std::string* Field(const FieldRecord& record, std::string_view name) {
  return record.FindField(name);
}

TEST(SelectDgvp, HighestRankWinsFirstOfEqualRanks) {
  // For P1, P3, P2 the best goes from -1 to 3 to 7, and P2 with another 7 is not strictly greater,
  // so P3 stays. PM, ranked -1, fails against the starting value in the same way.
  const ValueList procHier = Ranks({{"P1", 3}, {"P2", 7}, {"P3", 7}, {"PN", -5}, {"PM", -1}});
  const struct {
    const char* name;
    TextList procedures;
    const char* requestDgvp;  // nullptr: the request carried none
    const char* expected;
  } cases[] = {
      {"strictly greater replaces", {"P1", "P2"}, nullptr, "P2"},
      {"first of equal ranks", {"P1", "P3", "P2"}, nullptr, "P3"},
      {"unranked skipped", {"Q9", "P1"}, nullptr, "P1"},
      {"negative ranks never win", {"PN", "PM"}, nullptr, ""},
      {"request value kept when nothing ranks", {"Q9"}, "K1", "K1"},
      {"request value replaced", {"P1"}, "K1", "P1"},
  };
  for (const auto& c : cases) {
    EpisodeRecord episode;
    episode.listFields["Procedure"] = c.procedures;
    if (c.requestDgvp) episode.SetField("DGVP", c.requestDgvp);
    // True even in the rows where nothing ranks, since the rank list is bound.
    EXPECT_TRUE(SelectDgvp(episode, &procHier)) << c.name;
    ASSERT_NE(Field(episode, "DGVP"), nullptr) << c.name;
    EXPECT_EQ(*Field(episode, "DGVP"), c.expected) << c.name;
  }
}

TEST(SelectDgvp, CreatesProcedureAndEmptyDgvp) {
  const ValueList procHier = Ranks({{"P1", 3}});
  EpisodeRecord episode;
  // With no candidates the step still succeeds and leaves both fields behind, so code that runs
  // later finds them present, though empty.
  EXPECT_TRUE(SelectDgvp(episode, &procHier));
  ASSERT_NE(episode.FindListField("Procedure"), nullptr);
  ASSERT_NE(Field(episode, "DGVP"), nullptr);
  EXPECT_EQ(*Field(episode, "DGVP"), "");
}

TEST(SelectEpisodeServiceLine, FirstOfEqualRanksWinsAndNothingIsCreatedWithoutWinner) {
  const ValueList hvDomList = Ranks({{"SL1", 4}, {"SL2", 6}, {"SL3", 6}, {"SLN", -1}});
  // Spell ranks and programmes of care of the same lines play no part.
  const ValueList hvDomSp = Ranks({{"SL1", 9}, {"SLN", 9}, {"SLX", 9}});
  // Puts SLX in the index without an episode rank. The step must cope with a line that is found
  // but has no rank in its own table, not just with a line that is missing.
  const ServiceLineTable npoc = {{"SLX", "NPX"}};
  const auto index = IndexOf(&hvDomList, &hvDomSp, &npoc, nullptr);
  const ServiceLineIndex* hvDom = index.get();
  EpisodeRecord episode;
  // SL1 sets the best to 4, SL3 raises it to 6, and SL2 only equals it, so the list order decides
  // between the two sixes.
  episode.listFields["ServiceLine"] = {"SL1", "SL3", "SL2"};
  EXPECT_TRUE(SelectEpisodeServiceLine(episode, hvDom));
  EXPECT_EQ(*Field(episode, "DominantServiceLine"), "SL3");

  EpisodeRecord unranked;
  // Two ways to lose: SLN has a rank of -1, which does not beat the start, and SLX has no episode
  // rank.
  unranked.listFields["ServiceLine"] = {"SLN", "SLX"};
  EXPECT_FALSE(SelectEpisodeServiceLine(unranked, hvDom));
  EXPECT_EQ(Field(unranked, "DominantServiceLine"), nullptr);

  EpisodeRecord fromRequest;  // a value the request carried stays
  fromRequest.SetField("DominantServiceLine", "REQ");
  fromRequest.listFields["ServiceLine"] = {"SLX"};
  // The field holds a value although nothing was chosen, so only the return value tells a fresh
  // choice from one the request carried.
  EXPECT_FALSE(SelectEpisodeServiceLine(fromRequest, hvDom));
  EXPECT_EQ(*Field(fromRequest, "DominantServiceLine"), "REQ");
}

TEST(SelectSpellServiceLine, RanksAcrossEpisodesInRequestOrder) {
  const ValueList hvDomSpList = Ranks({{"SL5", 5}, {"SL7", 7}, {"SL7b", 7}});
  // Reading these by mistake would show: the first row would give SL5 and the "nothing ranked" row
  // SLX.
  const ValueList hvDom = Ranks({{"SLX", 9}, {"SL5", 9}});  // the episode ranks play no part
  const auto index = IndexOf(&hvDom, &hvDomSpList, nullptr, nullptr);
  const ServiceLineIndex* hvDomSp = index.get();
  // One best is carried across the episodes and not restarted for each. In the second row SL7b
  // sets it to 7 in the first episode, and SL7 in the next one only equals that.
  const struct {
    const char* name;
    std::vector<std::optional<TextList>> episodeLines;  // nullopt: no "ServiceLine"
    const char* expected;                               // nullptr: not created
  } cases[] = {
      {"higher rank in a later episode", {TextList{"SL5"}, TextList{"SL7"}}, "SL7"},
      {"equal ranks: the earlier episode", {TextList{"SL7b"}, TextList{"SL7"}}, "SL7b"},
      {"episode without list skipped", {std::nullopt, TextList{"SL5"}}, "SL5"},
      {"nothing ranked", {TextList{"SLX"}, std::nullopt}, nullptr},
      {"no episodes", {}, nullptr},
  };
  for (const auto& c : cases) {
    SpellRecord spell;
    for (const auto& lines : c.episodeLines) {
      EpisodeRecord& episode = spell.AddEpisode();
      // The episodes' own choices are not read.
      episode.SetField("DominantServiceLine", "SL7");
      // Without a value the list is left out altogether, and the step has to pass over such an
      // episode and go on to the next.
      if (lines) episode.listFields["ServiceLine"] = *lines;
    }
    // The spell starts without the field, so here the return value and the field's presence must
    // agree.
    EXPECT_EQ(SelectSpellServiceLine(spell, hvDomSp), c.expected != nullptr) << c.name;
    const std::string* dominant = Field(spell, "DominantServiceLine");
    if (c.expected) {
      ASSERT_NE(dominant, nullptr) << c.name;
      EXPECT_EQ(*dominant, c.expected) << c.name;
    } else {
      EXPECT_EQ(dominant, nullptr) << c.name;
    }
  }
}

TEST(AssignNpoc, CreatesDominantServiceLineAndNeverClearsNpoc) {
  const ServiceLineTable npocTable = {{"SL1", "NP1"}};
  // Gives SLX an index entry that has an output code but no programme of care, for the last case
  // below.
  const ServiceLineTable outputCodes = {{"SLX", "OCX"}};
  const auto index = IndexOf(nullptr, nullptr, &npocTable, &outputCodes);
  const ServiceLineIndex* npoc = index.get();
  FieldRecord found;
  found.SetField("DominantServiceLine", "SL1");
  EXPECT_TRUE(AssignNpoc(found, npoc));
  EXPECT_EQ(*Field(found, "DominantNpoc"), "NP1");

  // The service line is created empty and looked up as "". This table has no such entry, so no
  // programme of care is created, yet the step returns true because its table is bound.
  FieldRecord none;
  EXPECT_TRUE(AssignNpoc(none, npoc));
  ASSERT_NE(Field(none, "DominantServiceLine"), nullptr);
  EXPECT_EQ(*Field(none, "DominantServiceLine"), "");
  EXPECT_EQ(Field(none, "DominantNpoc"), nullptr);

  // A miss leaves the old programme of care in place, so afterwards "DominantNpoc" need not belong
  // to the current "DominantServiceLine".
  FieldRecord kept;
  kept.SetField("DominantServiceLine", "SLX");
  kept.SetField("DominantNpoc", "REQ");
  EXPECT_TRUE(AssignNpoc(kept, npoc));
  EXPECT_EQ(*Field(kept, "DominantNpoc"), "REQ");
}

TEST(MapDominantToOutputCode, ProgrammeOfCareWithoutOutputCodeKeepsTheServiceLine) {
  const ServiceLineTable npocTable = {{"SL1", "NP1"}, {"SL2", "NP2"}};
  const ServiceLineTable outputCodeTable = {{"SL2", "OC2"}};
  const auto index = IndexOf(nullptr, nullptr, &npocTable, &outputCodeTable);
  // Two names for one index, so that each call below shows which of its tables it reads.
  const ServiceLineIndex* npoc = index.get();
  const ServiceLineIndex* outputCodes = index.get();
  FieldRecord withoutCode;
  withoutCode.SetField("DominantServiceLine", "SL1");
  // The programme of care has to be assigned first, because it is keyed by the service line that
  // the next step may overwrite. Once SL2 has become OC2, a lookup in this table would find
  // nothing.
  AssignNpoc(withoutCode, npoc);
  EXPECT_TRUE(MapDominantToOutputCode(withoutCode, outputCodes));
  EXPECT_EQ(*Field(withoutCode, "DominantNpoc"), "NP1");
  EXPECT_EQ(*Field(withoutCode, "DominantServiceLine"), "SL1");

  FieldRecord withCode;
  withCode.SetField("DominantServiceLine", "SL2");
  AssignNpoc(withCode, npoc);
  EXPECT_TRUE(MapDominantToOutputCode(withCode, outputCodes));
  EXPECT_EQ(*Field(withCode, "DominantNpoc"), "NP2");
  EXPECT_EQ(*Field(withCode, "DominantServiceLine"), "OC2");

  // Created empty, then looked up as ""; with no code for that, the empty text stays.
  FieldRecord absent;
  EXPECT_TRUE(MapDominantToOutputCode(absent, outputCodes));
  EXPECT_EQ(*Field(absent, "DominantServiceLine"), "");
}

TEST(AssignNpocAndOutputCode, DoesWhatTheTwoStepsDoOneAfterTheOther) {
  // The entry for "" matters to the absent row: the service line must be created before the
  // lookup, which then finds NPE. A version that looked up first would miss it.
  const ServiceLineTable npocTable = {{"SL1", "NP1"}, {"SL2", "NP2"}, {"", "NPE"}};
  const ServiceLineTable outputCodeTable = {{"SL2", "OC2"}, {"SL3", "OC3"}};
  // The three indexes cover both tables bound and each one alone. With one table missing the
  // combined step returns false but must still do the other half.
  const auto both = IndexOf(nullptr, nullptr, &npocTable, &outputCodeTable);
  const auto npocOnly = IndexOf(nullptr, nullptr, &npocTable, nullptr);
  const auto outputOnly = IndexOf(nullptr, nullptr, nullptr, &outputCodeTable);
  const struct {
    const char* name;
    const char* dominant;  // nullptr: absent
    const char* requestNpoc;
  } cases[] = {
      {"programme of care and output code", "SL2", nullptr},
      {"programme of care alone", "SL1", nullptr},
      {"output code alone, the request's programme of care kept", "SL3", "REQ"},
      {"neither", "SLX", nullptr},
      {"absent: created empty", nullptr, nullptr},
  };
  for (const ServiceLineIndex* index : {both.get(), npocOnly.get(), outputOnly.get()}) {
    for (const auto& c : cases) {
      // Two records with the same starting fields, one for the separate steps and one for the
      // combined step.
      FieldRecord apart;
      FieldRecord together;
      for (FieldRecord* record : {&apart, &together}) {
        if (c.dominant) record->SetField("DominantServiceLine", c.dominant);
        if (c.requestNpoc) record->SetField("DominantNpoc", c.requestNpoc);
      }
      testing::RecordingObserver apartSeen;
      testing::RecordingObserver togetherSeen;
      const bool assigned = AssignNpoc(apart, index, &apartSeen);
      // The mapping call stands on the left of && on purpose: it must run even when AssignNpoc
      // returned false, and with the operands swapped it would be skipped for the index that has
      // output codes alone.
      const bool apartResult = MapDominantToOutputCode(apart, index, &apartSeen) && assigned;
      EXPECT_EQ(AssignNpocAndOutputCode(together, index, &togetherSeen), apartResult) << c.name;
      EXPECT_EQ(together.fields, apart.fields) << c.name;
      // The combined step makes one lookup where the others make two, but an observer must see the
      // same events in the same order.
      EXPECT_EQ(togetherSeen.events, apartSeen.events) << c.name;
    }
  }
  // With no index not even the empty "DominantServiceLine" is created.
  FieldRecord unbound;
  EXPECT_FALSE(AssignNpocAndOutputCode(unbound, nullptr));
  EXPECT_TRUE(unbound.fields.empty());
}

TEST(MapServiceLinesToOutputCodes, MapsThenSortsBytewiseKeepingDuplicates) {
  // SL9 and SL10 become "9" and "10"; compared as text, "10" comes first because '1' is below '9'.
  const ServiceLineTable outputCodeTable = {{"SL9", "9"}, {"SL10", "10"}, {"SLA", "A1"}};
  const ServiceLineTable npoc = {{"SLX", "NPX"}};  // a programme of care is no output code
  const auto index = IndexOf(nullptr, nullptr, &npoc, &outputCodeTable);
  const ServiceLineIndex* outputCodes = index.get();
  // Bytes compare as unsigned: \xC3 is 195 and sorts after 'a' at 97, where a signed reading would
  // make it negative and put it before "Z". Where one text is a prefix of another, the shorter
  // comes first.
  const struct {
    const char* name;
    std::optional<TextList> lines;
    TextList expected;
  } cases[] = {
      {"text order, not numeric", TextList{"SL9", "SL10"}, {"10", "9"}},
      {"duplicates kept side by side", TextList{"SLA", "SL9", "SLA"}, {"9", "A1", "A1"}},
      {"unmapped entries kept", TextList{"SLX", "SLA"}, {"A1", "SLX"}},
      {"unsigned bytes, prefix first",
       TextList{"\xC3\xA9", "ab", "a", "Z"},
       {"Z", "a", "ab", "\xC3\xA9"}},
      {"absent list created empty", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EpisodeRecord episode;
    if (c.lines) episode.listFields["ServiceLine"] = *c.lines;
    EXPECT_TRUE(MapServiceLinesToOutputCodes(episode, outputCodes)) << c.name;
    ASSERT_NE(episode.FindListField("ServiceLine"), nullptr) << c.name;
    EXPECT_EQ(*episode.FindListField("ServiceLine"), c.expected) << c.name;
  }
}

// Each service line occurs in some of the four tables and not in others, so its entry must merge
// what there is and report the rest as none.
TEST(ServiceLineIndex, OneEntryPerServiceLineFromEveryTableBound) {
  const ValueList hvDom = Ranks({{"SL1", 4}, {"LONG-SERVICE-LINE", 2}});
  // The -1 for SL2 is a real rank and must come back as one, so the index cannot use that number
  // to mean "no rank".
  const ValueList hvDomSp = Ranks({{"SL1", 7}, {"SL2", -1}});
  const ServiceLineTable npoc = {{"SL2", "NP2"}, {"LONG-SERVICE-LINE", "NPL"}};
  // Empty text is an ordinary key here and must be found like any other.
  const ServiceLineTable outputCodes = {{"SL1", "OC1"}, {"", "OCE"}};
  ServiceLineIndex index;
  index.Build(&hvDom, &hvDomSp, &npoc, &outputCodes);
  const struct {
    const char* serviceLine;
    std::optional<int32_t> episodeRank, spellRank;
    const char* npoc;  // nullptr: none
    const char* outputCode;
  } cases[] = {
      {"SL1", 4, 7, nullptr, "OC1"},
      {"SL2", std::nullopt, -1, "NP2", nullptr},
      {"LONG-SERVICE-LINE", 2, std::nullopt, "NPL", nullptr},
      {"", std::nullopt, std::nullopt, nullptr, "OCE"},
  };
  // These helpers turn a null pointer into an empty optional, so an absent value and a present one
  // go through the same comparison and nothing null is dereferenced.
  auto text = [](const std::string* s) {
    return s ? std::optional<std::string>(*s) : std::nullopt;
  };
  auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
  auto rank = [](const int32_t* r) { return r ? std::optional<int32_t>(*r) : std::nullopt; };
  for (const auto& c : cases) {
    const ServiceLineFacts* facts = index.Find(c.serviceLine);
    ASSERT_NE(facts, nullptr) << c.serviceLine;
    EXPECT_EQ(rank(facts->EpisodeRank()), c.episodeRank) << c.serviceLine;
    EXPECT_EQ(rank(facts->SpellRank()), c.spellRank) << c.serviceLine;
    EXPECT_EQ(text(facts->Npoc()), opt(c.npoc)) << c.serviceLine;
    EXPECT_EQ(text(facts->OutputCode()), opt(c.outputCode)) << c.serviceLine;
  }
  // SL and LONG-SERVICE-LIN are beginnings of stored keys, and LONG-SERVICE-LINE2 extends one: a
  // match needs the whole text.
  for (const char* absent : {"SL3", "SL", "LONG-SERVICE-LINE2", "LONG-SERVICE-LIN"}) {
    EXPECT_EQ(index.Find(absent), nullptr) << absent;
  }
  EXPECT_TRUE(index.hasEpisodeRanks() && index.hasSpellRanks() && index.hasNpocTable() &&
              index.hasOutputCodeTable());

  // A new build replaces the old one entirely.
  index.Build(nullptr, &hvDomSp, nullptr, nullptr);
  EXPECT_FALSE(index.hasEpisodeRanks() || index.hasNpocTable() || index.hasOutputCodeTable());
  EXPECT_EQ(index.Find("LONG-SERVICE-LINE"), nullptr);
  ASSERT_NE(index.Find("SL1"), nullptr);
  EXPECT_EQ(index.Find("SL1")->EpisodeRank(), nullptr);
  EXPECT_EQ(index.Find("SL1")->OutputCode(), nullptr);
}

// Without its table a step must also leave out the fields it would otherwise create, such as
// "Procedure" or an empty "DominantServiceLine".
TEST(DominanceSteps, UnboundTableChangesNothing) {
  SpellRecord spell;
  EpisodeRecord& episode = spell.AddEpisode();
  episode.listFields["ServiceLine"] = {"SL2", "SL1"};
  EXPECT_FALSE(SelectDgvp(episode, nullptr));
  EXPECT_FALSE(SelectEpisodeServiceLine(episode, nullptr));
  EXPECT_FALSE(AssignNpoc(episode, nullptr));
  EXPECT_FALSE(MapDominantToOutputCode(episode, nullptr));
  EXPECT_FALSE(MapServiceLinesToOutputCodes(episode, nullptr));
  EXPECT_FALSE(SelectSpellServiceLine(spell, nullptr));
  EXPECT_FALSE(AssignNpoc(spell, nullptr));
  EXPECT_FALSE(MapDominantToOutputCode(spell, nullptr));
  EXPECT_TRUE(episode.fields.empty());
  // A single list means that SelectDgvp did not add "Procedure".
  EXPECT_EQ(episode.listFields.size(), 1u);
  // SL2 still stands before SL1, so the list was not sorted either.
  EXPECT_EQ(*episode.FindListField("ServiceLine"), (TextList{"SL2", "SL1"}));
  EXPECT_TRUE(spell.fields.empty());

  // An index built without the step's table is the same as none.
  const auto empty = IndexOf(nullptr, nullptr, nullptr, nullptr);
  // SelectDgvp is not repeated here, as it takes its rank list directly and not through the index.
  EXPECT_FALSE(SelectEpisodeServiceLine(episode, empty.get()));
  EXPECT_FALSE(AssignNpoc(episode, empty.get()));
  EXPECT_FALSE(MapDominantToOutputCode(episode, empty.get()));
  EXPECT_FALSE(MapServiceLinesToOutputCodes(episode, empty.get()));
  EXPECT_FALSE(SelectSpellServiceLine(spell, empty.get()));
  EXPECT_TRUE(episode.fields.empty());
  EXPECT_EQ(*episode.FindListField("ServiceLine"), (TextList{"SL2", "SL1"}));
  EXPECT_TRUE(spell.fields.empty());
}

}  // namespace
}  // namespace zeb
