/*
 * Exercises EpisodeValidator by comparing the errors it appends to an episode with expected
 * descriptions. The fixture fills one reference store with two small validation lists. Each test
 * builds a validator on that store, adds checks by field and list name, fills an episode and runs
 * Validate on it. Checks have to be added before Validate runs, and the store has to outlive the
 * validator, which keeps pointers into it.
 */
#include "validation/episode_validator.h"

#include <gtest/gtest.h>

#include "refdata/reference_data.h"
#include "testing/mode_test_tables.h"

namespace zeb {
namespace {

using testing::AddValidationList;
using testing::Blank;
using testing::Describe;
using testing::Invalid;

class EpisodeValidatorTest : public ::testing::Test {
 protected:
  // The lists are tiny so that a case can miss them on purpose: "X" is listed but "x" is not, and
  // P1 is the sole OPCS code, so P2, Q1 and Q2 are invalid.
  EpisodeValidatorTest() {
    AddValidationList(store, "SEX", {"1", "2", "X"});
    AddValidationList(store, "OPCS", {"P1"});
  }
  ReferenceData store;
};

TEST_F(EpisodeValidatorTest, ChecksOneField) {
  struct Case {
    const char* name;
    const char* field;
    const char* list;
    bool allowBlank;
    FieldMap fields;
    ListFieldMap listFields;
    std::vector<std::string> expected;
  };
  // For list fields the last argument of Invalid and Blank is the element's index as text. Skipped
  // blanks still count: in {"P1", "", "P2"} the bad code is reported at "2", not "1". An absent
  // list is reported as blank at "0" when blanks are not allowed, while a list that is present but
  // empty reports nothing.
  const Case cases[] = {
      {"text absent", "SEX", "SEX", false, {}, {}, {Blank("SEX")}},
      {"text empty", "SEX", "SEX", false, {{"SEX", ""}}, {}, {Blank("SEX")}},
      {"text invalid", "SEX", "SEX", false, {{"SEX", "9"}}, {}, {Invalid("SEX", "9")}},
      {"text compared exactly", "SEX", "SEX", false, {{"SEX", "x"}}, {}, {Invalid("SEX", "x")}},
      {"text not trimmed", "SEX", "SEX", false, {{"SEX", "1 "}}, {}, {Invalid("SEX", "1 ")}},
      {"text valid", "SEX", "SEX", false, {{"SEX", "2"}}, {}, {}},
      {"text blank allowed", "SEX", "SEX", true, {{"SEX", ""}}, {}, {}},
      {"text list of the same name not read",
       "SEX",
       "SEX",
       false,
       {},
       {{"SEX", {"1"}}},
       {Blank("SEX")}},
      {"list with an empty element skipped",
       "Procedure",
       "OPCS",
       true,
       {},
       {{"Procedure", {"P1", "", "P2"}}},
       {Invalid("Procedure", "P2", "2")}},
      {"every invalid element reported",
       "Procedure",
       "OPCS",
       true,
       {},
       {{"Procedure", {"Q1", "P1", "Q2"}}},
       {Invalid("Procedure", "Q1", "0"), Invalid("Procedure", "Q2", "2")}},
      {"empty element checked when blanks not allowed",
       "Procedure",
       "OPCS",
       false,
       {},
       {{"Procedure", {"P1", ""}}},
       {Invalid("Procedure", "", "1")}},
      {"list present and empty", "Procedure", "OPCS", false, {}, {{"Procedure", {}}}, {}},
      {"list absent, blanks allowed", "Procedure", "OPCS", true, {}, {}, {}},
      {"list absent, blanks not allowed",
       "Procedure",
       "OPCS",
       false,
       {},
       {},
       {Blank("Procedure", "0")}},
      {"field outside the vocabulary", "SpellId", "SEX", false, {{"SpellId", "9"}}, {}, {}},
  };
  for (const Case& c : cases) {
    // A fresh validator for each case, since checks accumulate in the object and would otherwise
    // carry over.
    EpisodeValidator validator(store);
    // Stops the test if the check was not added, because the cases that expect no errors would
    // then pass without testing anything. This holds for SpellId too: its check is accepted and
    // simply reports nothing.
    ASSERT_TRUE(validator.AddCheck(c.field, c.list, c.allowBlank)) << c.name;
    EpisodeRecord episode;
    episode.fields = c.fields;
    episode.listFields = c.listFields;
    const bool valid = validator.Validate(episode);
    EXPECT_EQ(Describe(episode.errors), c.expected) << c.name;
    EXPECT_EQ(valid, c.expected.empty()) << c.name;
    // Validation reads by find: nothing is created.
    EXPECT_EQ(episode.fields, c.fields) << c.name;
    EXPECT_EQ(episode.listFields, c.listFields) << c.name;
  }
}

TEST_F(EpisodeValidatorTest, MissingListAddsNoCheck) {
  EpisodeValidator validator(store);
  // No list is named "Age" in the store, so the check is refused and must leave no half-filled
  // entry behind, as the size of 1 below shows.
  EXPECT_FALSE(validator.AddCheck("Age", "Age", false));
  EXPECT_TRUE(validator.AddCheck("Procedure", "OPCS", true));
  ASSERT_EQ(validator.checks().size(), 1u);
  EXPECT_EQ(validator.checks()[0].fieldName, "Procedure");
  EXPECT_EQ(validator.checks()[0].fieldType, FieldType::TextList);
  EXPECT_EQ(validator.checks()[0].list, store.FindValidationList("OPCS"));

  EpisodeRecord episode;  // "Age" absent goes unnoticed
  EXPECT_TRUE(validator.Validate(episode));
  EXPECT_TRUE(episode.errors.empty());
}

TEST_F(EpisodeValidatorTest, EntriesFollowCheckOrderAfterEarlierErrors) {
  EpisodeValidator validator(store);
  validator.AddCheck("Procedure", "OPCS", true);
  validator.AddCheck("SEX", "SEX", false);
  EpisodeRecord episode;
  // An error already on the episode must stay first, as Validate appends and does not clear.
  episode.AddError(ErrorEntry::WithMessage("Id", "earlier"));
  episode.AppendToListField("Procedure", "Q1");
  EXPECT_FALSE(validator.Validate(episode));
  // Asserted, not expected, because the lines below index up to element 2.
  ASSERT_EQ(episode.errors.size(), 3u);
  EXPECT_EQ(episode.errors[0].value, "earlier");
  // Procedure comes before SEX because its check was added first.
  EXPECT_EQ(Describe({episode.errors[1], episode.errors[2]}),
            (std::vector<std::string>{Invalid("Procedure", "Q1", "0"), Blank("SEX")}));
}

}  // namespace
}  // namespace zeb
