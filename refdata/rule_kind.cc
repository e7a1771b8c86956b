/*
 * Finds an operator by a linear search of one name table, whose order has to match RuleKind
 * because the index found is cast straight to the kind: "true" matches index 4, RuleKind::True.
 */
#include <cctype>

#include "refdata/rule_definition.h"

namespace zeb {

const std::array<std::string, 10>& OperatorNames() {
  // A function-local static: built once, safe against concurrent first use.
  static const std::array<std::string, 10> names = {
      "DataItemInList",
      "NestedDataItemInList",
      "DGVPInList",
      "NestedDGVPInList",
      "True",
      "SumListValues",
      "SumDistinctValues",
      "RelDataItemInList",
      "AllDataItemInList",
      "NextDataItemInList",
  };
  return names;
}

std::optional<RuleKind> RuleKindFromName(std::string_view name) {
  const auto& names = OperatorNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& candidate = names[i];
    // Equal lengths keep the character loop inside both names; its unsigned char casts keep bytes
    // above 0x7F valid for toupper.
    if (candidate.size() != name.size()) continue;
    bool equal = true;
    for (size_t j = 0; j < name.size() && equal; ++j) {
      equal = std::toupper(static_cast<unsigned char>(candidate[j])) ==
              std::toupper(static_cast<unsigned char>(name[j]));
    }
    if (equal) return static_cast<RuleKind>(i);
  }
  return std::nullopt;
}

}  // namespace zeb
