/*
 * Checks the vocabulary lookups against literal expectations, so a change to a published type,
 * attribute or order shows up here. Types are looked up by name alone, attribute lists by mode and
 * field. Lists are compared whole, so order counts as much as content. Each list pointer is
 * asserted non-null before it is dereferenced.
 */
#include "records/field_definitions.h"

#include <gtest/gtest.h>

namespace zeb {
namespace {

// SpellId has a FieldName number yet no type: being numbered and being in the vocabulary are
// separate things.
TEST(FieldDefinitions, TypesAreExactAndCaseSensitive) {
  const struct {
    const char* name;
    FieldType type;
  } cases[] = {
      {"ServiceLine", FieldType::TextList},
      {"Diagnosis", FieldType::TextList},
      {"DGVP", FieldType::Text},
      {"Loopback3", FieldType::Text},
      {"REFSOURC", FieldType::Text},
      {"Id", FieldType::Text},
      {"SpellId", FieldType::Unknown},
      {"CSNum", FieldType::Unknown},
      {"procodet", FieldType::Unknown},
      {"PROCODET ", FieldType::Unknown},
      {"", FieldType::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(FindFieldType(c.name), c.type) << c.name;
  EXPECT_EQ(FieldTypeName(FieldType::Text), "string");
  EXPECT_EQ(FieldTypeName(FieldType::TextList), "stringarray");
  EXPECT_EQ(FieldTypeName(FieldType::Unknown), "default");
}

TEST(FieldDefinitions, ModeListReplacesTheCommonOne) {
  const AttributeList* apc = FindFieldDefinition("APC", "Diagnosis");
  ASSERT_NE(apc, nullptr);
  EXPECT_EQ(*apc, (AttributeList{{"required", "true"},
                                 {"requiredLimit", "1"},
                                 {"uppercase", "true"},
                                 {"persistOnCopy", "true"},
                                 {"persistOnCopyLimit", "1"}}));
  const AttributeList* nac = FindFieldDefinition("NAC", "Diagnosis");
  ASSERT_NE(nac, nullptr);
  // NAC gets the shorter list, without required and requiredLimit, so APC's list stands alone and
  // is not merged with this one.
  EXPECT_EQ(*nac,
            (AttributeList{
                {"uppercase", "true"}, {"persistOnCopy", "true"}, {"persistOnCopyLimit", "1"}}));
  // The mode name is exact too.
  EXPECT_EQ(FindFieldDefinition("apc", "Diagnosis"), nac);
}

TEST(FieldDefinitions, CommonListsKeepTheirOwnOrder) {
  const AttributeList* age = FindFieldDefinition("APC", "Age");
  ASSERT_NE(age, nullptr);
  EXPECT_EQ(*age,
            (AttributeList{{"required", "true"}, {"persistOnCopy", "true"}, {"default", "25"}}));
  const AttributeList* refsourc = FindFieldDefinition("NAC", "REFSOURC");
  ASSERT_NE(refsourc, nullptr);
  EXPECT_EQ(*refsourc, (AttributeList{{"required", "true"}, {"default", "05"}}));

  // DominantNpoc has a FieldName number and still no definition, so callers must handle nullptr
  // even for numbered names.
  EXPECT_EQ(FindFieldDefinition("APC", "DominantNpoc"), nullptr);
  EXPECT_EQ(FindFieldDefinition("NAC", "procodet"), nullptr);
}

}  // namespace
}  // namespace zeb
