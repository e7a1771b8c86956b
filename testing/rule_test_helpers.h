// Builders for rule tests: clauses resolved the way the RuleDefs loader
// resolves them, and value lists filled in place.
#ifndef ZEB_TESTING_RULE_TEST_HELPERS_H_
#define ZEB_TESTING_RULE_TEST_HELPERS_H_

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "records/field_definitions.h"
#include "refdata/reference_data.h"
#include "refdata/rule_definition.h"

namespace zeb::testing {

// Default upper bound of a clause, so one built without a range runs from 1 to 2147483647.
inline constexpr int32_t kToEnd = std::numeric_limits<int32_t>::max();

inline RuleClause MakeClause(RuleKind kind, std::string dataItem, const ValueList* list = nullptr,
                             int32_t from = 1, int32_t to = kToEnd, int16_t threshold = 0) {
  RuleClause clause;
  clause.kind = kind;
  clause.dataItem = std::move(dataItem);
  // Only the pointer is passed on, so the list has to outlive the clause; null stands for a clause
  // without a list.
  clause.list = list;
  clause.from = from;
  clause.to = to;
  clause.threshold = threshold;
  // The lookups read clause.dataItem, because the parameter has been moved from by now.
  clause.dataItemType = FindFieldType(clause.dataItem);
  // An item "Age" gets the counterpart "AgeOld", whose index is looked up in the same way.
  clause.oldDataItem = clause.dataItem + "Old";
  clause.dataItemName = FieldNameIndex(clause.dataItem);
  clause.oldDataItemName = FieldNameIndex(clause.oldDataItem);
  return clause;
}

inline RuleDefinition MakeRule(std::string name, std::vector<RuleClause> clauses) {
  RuleDefinition rule;
  rule.name = std::move(name);
  rule.clauses = std::move(clauses);
  return rule;
}

// Adds to what the list already holds, in the order given; nothing is cleared first.
inline void FillList(ValueList& list, const std::vector<std::pair<std::string, int32_t>>& codes) {
  for (const auto& [code, value] : codes) list.Set(code, value);
}

}  // namespace zeb::testing

#endif  // ZEB_TESTING_RULE_TEST_HELPERS_H_
