#include "records/field_record.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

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

TEST(FieldRecord, KeysAreOrderedBytewise) {
  FieldRecord record;
  for (const char* name : {"b", "\xC3\xA9", "B", "ab", "a"}) record.SetField(name, "x");
  std::vector<std::string> order;
  for (const auto& [name, value] : record.fields) order.push_back(name);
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
  EXPECT_EQ(record.FindListField("ServiceLine"), record.FindListField(FieldName::ServiceLine));
  EXPECT_EQ(record.FindField(FieldName::Age), nullptr);
  FieldRecord copy = record;
  EXPECT_EQ(copy.FindListField(FieldName::ServiceLine), &copy.listFields.find("ServiceLine")->second);
}

TEST(ErrorEntry, OwnMessageShowsItsTextAndHidesValueAndIndex) {
  ErrorEntry own = ErrorEntry::WithMessage("PLUGIN", "Internal grouping processor error");
  own.index = "7";  // never shown for an entry with its own message
  EXPECT_EQ(own.Message(), "Internal grouping processor error");
  EXPECT_EQ(own.ShownValue(), "");
  EXPECT_EQ(own.ShownIndex(), "");
  EXPECT_EQ(own.SectionName(), "episode");
  EXPECT_EQ(own.code, ErrorCode::BackwardsCompatibility);

  const ErrorEntry coded =
      ErrorEntry::Coded("Procedure", "X99", "2", ErrorCode::IsInvalid, ErrorSection::Spell);
  EXPECT_EQ(coded.Message(), "is invalid");
  EXPECT_EQ(coded.ShownValue(), "X99");
  EXPECT_EQ(coded.ShownIndex(), "2");
  EXPECT_EQ(coded.SectionName(), "spell");
}

TEST(ErrorEntry, MessageTableHasEveryCode) {
  EXPECT_EQ(ErrorMessages.size(), 19u);
  EXPECT_EQ(ErrorMessages[static_cast<size_t>(ErrorCode::IsBlank)], "is blank");
  EXPECT_EQ(ErrorMessages[static_cast<size_t>(ErrorCode::UZ04)],
            "UZ04 - Diagnosis Conflicts with Anatomical Site");
}

TEST(SpellRecord, ResultStartsOnTheSpellAndNewEpisodesStartEmpty) {
  SpellRecord spell;
  EXPECT_EQ(spell.result, &spell);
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
