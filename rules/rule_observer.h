// Hooks that see every step of rule evaluation and identification, for
// explaining a result. Grouping passes no observer; every hook is optional.
#ifndef ZEB_RULES_RULE_OBSERVER_H_
#define ZEB_RULES_RULE_OBSERVER_H_

#include <string>

#include "records/field_record.h"
#include "refdata/identification_table.h"

namespace zeb {

class RuleObserver {
 public:
  virtual ~RuleObserver() = default;

  // Identification.
  virtual void OnOrderKey(const std::string& /*key*/) {}
  virtual void OnGate(const RuleGroup& /*group*/, bool /*held*/) {}
  virtual void OnEntry(const GroupEntry& /*entry*/, bool /*held*/) {}
  // winner is nullptr when the key added nothing.
  virtual void OnKeyResult(const std::string& /*key*/, const GroupEntry* /*winner*/) {}

  // Rule evaluation. rule may be nullptr (no rule: false).
  virtual void OnRuleStart(const RuleDefinition* /*rule*/) {}
  // Called after each evaluated clause with the episode as the clause left it.
  virtual void OnClause(const RuleClause& /*clause*/, const EpisodeRecord& /*episode*/,
                        bool /*held*/) {}
  virtual void OnRuleEnd(const RuleDefinition* /*rule*/, bool /*held*/) {}
};

}  // namespace zeb

#endif  // ZEB_RULES_RULE_OBSERVER_H_
