/*
 * Checks the name lookup against the operator table itself, then against a fixed set of spellings.
 */
#include <gtest/gtest.h>

#include <optional>

#include "refdata/rule_definition.h"

namespace zeb {
namespace {

TEST(RuleKindFromName, MatchesTheTenNamesInAnyCaseOnly) {
  const auto& names = OperatorNames();
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Ties each table position to its enum value through the lookup.
    EXPECT_EQ(RuleKindFromName(names[i]), static_cast<RuleKind>(i));
  }
  struct Case {
    const char* name;
    std::optional<RuleKind> expected;
  };
  // Case may differ, but a space, a missing letter or an extra one must give no match, and so must
  // the empty name.
  const Case cases[] = {
      {"dataiteminlist", RuleKind::DataItemInList},
      {"NEXTDATAITEMINLIST", RuleKind::NextDataItemInList},
      {"tRUE", RuleKind::True},
      {"dgvpINlist", RuleKind::DGVPInList},
      {"True ", std::nullopt},
      {" True", std::nullopt},
      {"SumListValue", std::nullopt},
      {"SumListValuesX", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RuleKindFromName(c.name), c.expected);
  }
}

}  // namespace
}  // namespace zeb
