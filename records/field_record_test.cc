/*
 * Exercises records from the outside: values are set by text or by FieldName number and read back
 * either way, on the heap and in an arena. The field name table is checked against the names it
 * numbers, since lookups by number rest on it. Error entries are checked for what they show, and a
 * spell for its starting state and its reuse after Clear. References from AddEpisode are used only
 * until the next call, as the vector may regrow.
 */
#include "records/field_record.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

// Texts and lists live in two maps, fields and listFields, so one key can be in both without a
// clash.
TEST(FieldRecord, TextAndListOfTheSameNameAreIndependent) {
  FieldRecord record;
  record.SetField("Diagnosis", "A01");
  record.AppendToListField("Diagnosis", "B02");
  ASSERT_NE(record.FindField("Diagnosis"), nullptr);
  EXPECT_EQ(*record.FindField("Diagnosis"), "A01");
  ASSERT_NE(record.FindListField("Diagnosis"), nullptr);
  EXPECT_EQ(*record.FindListField("Diagnosis"), TextList{"B02"});
}

TEST(FieldRecord, FindNeverCreatesGetOrCreateDoes) {
  FieldRecord record;
  EXPECT_EQ(record.FindField("SEX"), nullptr);
  EXPECT_EQ(record.FindListField("Procedure"), nullptr);
  // The maps are checked directly because a stray empty entry would not show in the null results
  // above.
  EXPECT_TRUE(record.fields.empty());
  EXPECT_TRUE(record.listFields.empty());

  EXPECT_EQ(record.GetOrCreateField("SEX"), "");
  EXPECT_TRUE(record.GetOrCreateListField("Procedure").empty());
  ASSERT_NE(record.FindField("SEX"), nullptr);
  EXPECT_EQ(*record.FindField("SEX"), "");
  ASSERT_NE(record.FindListField("Procedure"), nullptr);

  record.SetField("SEX", "1");
  record.SetField("SEX", "2");  // a later value replaces an earlier one
  EXPECT_EQ(*record.FindField("SEX"), "2");
}

// B (0x42) sorts before a (0x61), and a before ab as its prefix. The bytes C3 A9 come last only if
// compared as unsigned, since 0xC3 is negative in a signed char.
TEST(FieldRecord, KeysAreOrderedBytewise) {
  FieldRecord record;
  for (const char* name : {"b", "\xC3\xA9", "B", "ab", "a"}) record.SetField(name, "x");
  std::vector<std::string> order;
  for (const auto& [name, value] : record.fields) order.emplace_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA9"}));
}

// The name table is built at compile time with its own copy of the hash;
// both must agree, or numbered names would never be found.
TEST(FieldNames, EveryNameHasItsNumberAndOthersNone) {
  for (size_t i = 0; i < kFieldNameCount; ++i) {
    const std::string_view text = kFieldNameTexts[i];
    EXPECT_EQ(FieldNameIndex(text), static_cast<int>(i)) << text;
    EXPECT_EQ(field_names_internal::HashOf(text),
              static_cast<uint32_t>(TextWord::Of(text).Hash(text)))
        << text;
  }
  for (const char* other : {"", "I", "id", "Diagnosi", "DiagnosisOl", "ServiceLines", "X"}) {
    EXPECT_EQ(FieldNameIndex(other), -1) << other;
  }
  // A record finds a numbered name whichever way it was set.
  FieldRecord record;
  record.SetField("TRETSPEF", "100");
  record.GetOrCreateListField(FieldName::ServiceLine).push_back("SL1");
  ASSERT_NE(record.FindField(FieldName::TRETSPEF), nullptr);
  EXPECT_EQ(*record.FindField(FieldName::TRETSPEF), "100");
  // Equal pointers show that both lookups reach one entry, not two with equal contents.
  EXPECT_EQ(record.FindListField("ServiceLine"), record.FindListField(FieldName::ServiceLine));
  EXPECT_EQ(record.FindField(FieldName::Age), nullptr);
  // The copy's lookup by number must lead to the copy's own entry. A number table copied as plain
  // pointers would still lead into the original record.
  FieldRecord copy = record;
  EXPECT_EQ(copy.FindListField(FieldName::ServiceLine),
            &copy.listFields.find("ServiceLine")->second);
}

// Records in an arena far smaller than they need: it grows in chunks (one
// of them larger than the usual size), every value stays where it was put,
// copies live on the heap, and a second arena takes the chunks the first
// gave back.
TEST(SpellRecord, RecordsInAnArenaOutgrowItsBuffer) {
  for (int round = 0; round < 2; ++round) {
    alignas(std::max_align_t) char buffer[256];
    Arena arena(buffer, sizeof buffer);
    // Declared after the arena and so destroyed before it, as the spell's storage must not outlive
    // the arena.
    SpellRecord spell(&arena);
    spell.SetField("Id", "S1");
    for (int i = 0; i < 50; ++i) {
      EpisodeRecord& episode = spell.AddEpisode();
      episode.SetField(FieldName::Id, "E" + std::to_string(i));
      episode.GetOrCreateListField("Diagnosis").push_back("D" + std::to_string(i));
      // Episode 7 is the eighth, the last that fits the room first reserved (kFirstEpisodes).
      // Adding the ninth regrows the vector, so the 2000 fields must survive being carried over to
      // new storage.
      const int fields = i == 7 ? 2000 : 30;
      for (int f = 0; f < fields; ++f) episode.SetField("F" + std::to_string(f), std::to_string(f));
    }
    for (int i = 0; i < 50; ++i) {
      const EpisodeRecord& episode = spell.episodes[static_cast<size_t>(i)];
      ASSERT_NE(episode.FindField("Id"), nullptr);
      EXPECT_EQ(*episode.FindField("Id"), "E" + std::to_string(i));
      EXPECT_EQ(*episode.FindField("F29"), "29");
      EXPECT_EQ(episode.FindListField(FieldName::Diagnosis)->front(), "D" + std::to_string(i));
    }
    EXPECT_EQ(*spell.episodes[7].FindField("F1999"), "1999");
    // Taken before Clear and read after it, so the copy must share no storage with the episode it
    // came from.
    EpisodeRecord copy = spell.episodes.back();
    spell.Clear();
    EXPECT_TRUE(spell.episodes.empty());
    EXPECT_EQ(*copy.FindField(FieldName::Id), "E49");
    // A cleared spell takes new episodes from the same arena, and episode 0 is now the new one,
    // not E0.
    spell.AddEpisode().SetField("Id", "again");
    EXPECT_EQ(*spell.episodes[0].FindField(FieldName::Id), "again");
  }
}

TEST(ErrorEntry, OwnMessageShowsItsTextAndHidesValueAndIndex) {
  ErrorEntry own = ErrorEntry::WithMessage("PLUGIN", "Internal grouping processor error");
  own.index = "7";  // never shown for an entry with its own message
  EXPECT_EQ(own.Message(), "Internal grouping processor error");
  EXPECT_EQ(own.ShownValue(), "");
  EXPECT_EQ(own.ShownIndex(), "");
  EXPECT_EQ(own.SectionName(), "episode");
  // WithMessage is given no code or section; such an entry reports this code and the episode
  // section.
  EXPECT_EQ(own.code, ErrorCode::BackwardsCompatibility);

  // The arguments are field, value, index, code and section; unlike an entry with its own message,
  // this one shows its value and index.
  const ErrorEntry coded =
      ErrorEntry::Coded("Procedure", "X99", "2", ErrorCode::IsInvalid, ErrorSection::Spell);
  EXPECT_EQ(coded.Message(), "is invalid");
  EXPECT_EQ(coded.ShownValue(), "X99");
  EXPECT_EQ(coded.ShownIndex(), "2");
  EXPECT_EQ(coded.SectionName(), "spell");
}

TEST(ErrorEntry, MessageTableHasEveryCode) {
  // The table is indexed by the code's numeric value, so a new code needs its text at the same
  // position, and this count changes with it.
  EXPECT_EQ(ErrorMessages.size(), 19u);
  EXPECT_EQ(ErrorMessages[static_cast<size_t>(ErrorCode::IsBlank)], "is blank");
  EXPECT_EQ(ErrorMessages[static_cast<size_t>(ErrorCode::UZ04)],
            "UZ04 - Diagnosis Conflicts with Anatomical Site");
}

TEST(SpellRecord, ResultStartsOnTheSpellAndNewEpisodesStartEmpty) {
  SpellRecord spell;
  EXPECT_EQ(spell.result, &spell);
  // first is filled completely before the second AddEpisode, which may invalidate it.
  EpisodeRecord& first = spell.AddEpisode();
  first.SetField("Id", "E1");
  first.AddError(ErrorEntry::WithMessage("X", "y"));
  first.success = true;
  const EpisodeRecord& second = spell.AddEpisode();
  EXPECT_TRUE(second.fields.empty());
  EXPECT_TRUE(second.errors.empty());
  EXPECT_FALSE(second.success);
}

}  // namespace
}  // namespace zeb
