// Rules: an ordered sequence of clauses, each applying one of ten operators
// to one data item of an episode. Built by the RuleDefs loader and owned by
// the reference data; read-only while grouping.
#ifndef ZEB_REFDATA_RULE_DEFINITION_H_
#define ZEB_REFDATA_RULE_DEFINITION_H_

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/field_definitions.h"
#include "records/field_names.h"

namespace zeb {

class ValueList;

// The value is the operator's position in OperatorNames().
enum class RuleKind : int32_t {
  DataItemInList = 0,
  NestedDataItemInList = 1,
  DGVPInList = 2,
  NestedDGVPInList = 3,
  True = 4,
  SumListValues = 5,
  SumDistinctValues = 6,
  RelDataItemInList = 7,
  AllDataItemInList = 8,
  NextDataItemInList = 9,
};

// The ten operator names in RuleKind order; built once, on first use (safe
// against concurrent first use).
const std::array<std::string, 10>& OperatorNames();

// Matches the names of OperatorNames() in table order, ignoring ASCII case,
// same length required.
std::optional<RuleKind> RuleKindFromName(std::string_view name);

// Field slots: the loader numbers the field names that clauses read.
inline constexpr uint32_t kNoFieldSlot = std::numeric_limits<uint32_t>::max();

struct RuleClause {
  RuleKind kind = RuleKind::True;
  std::string dataItem;
  const ValueList* list = nullptr;  // into the store's Lists; none for "Default" or empty
  // The window of list positions, counted from 1. An empty column gives the
  // start 1 and the end of the list.
  int32_t from = 1;
  int32_t to = std::numeric_limits<int32_t>::max();
  int16_t threshold = 0;  // widened to 32 bits before every comparison

  // Resolved when the clause is loaded, so that evaluation looks nothing up
  // by name.
  FieldType dataItemType = FieldType::Unknown;  // FindFieldType(dataItem)
  std::string oldDataItem;                      // dataItem + "Old"
  std::string listName;                         // column 7 as written, for explanations
  // The numbers the loader gives each distinct field name its rules read
  // (FieldLookupCache); kNoFieldSlot for a clause built without them.
  uint32_t dataItemSlot = kNoFieldSlot;
  uint32_t oldDataItemSlot = kNoFieldSlot;
  // The FieldName numbers of dataItem and oldDataItem, -1 for other names;
  // such fields are found by number rather than through the slots.
  int dataItemName = -1;
  int oldDataItemName = -1;
};

struct RuleDefinition {
  std::string name;
  std::vector<RuleClause> clauses;  // in file order
};

}  // namespace zeb

#endif  // ZEB_REFDATA_RULE_DEFINITION_H_
