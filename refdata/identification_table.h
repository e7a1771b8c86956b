// The walk structure of one (grouping set, variant): order keys in bytewise
// order, each with its groups of candidate service lines. Owned by the
// reference data; references into RuleDefs stay valid until the next Load.
#ifndef ZEB_REFDATA_IDENTIFICATION_TABLE_H_
#define ZEB_REFDATA_IDENTIFICATION_TABLE_H_

#include <map>
#include <string>
#include <vector>

#include "refdata/rule_definition.h"

namespace zeb {

struct GroupEntry {
  std::string serviceLine;
  const RuleDefinition* rule = nullptr;
};

struct RuleGroup {
  const RuleDefinition* gate = nullptr;
  std::vector<GroupEntry> entries;
};

// std::string's ordering is bytewise (unsigned bytes, a prefix first).
using IdentificationTable = std::map<std::string, std::vector<RuleGroup>>;

}  // namespace zeb

#endif  // ZEB_REFDATA_IDENTIFICATION_TABLE_H_
