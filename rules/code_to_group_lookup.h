// Evaluates rules for one episode. Each mode owns one; it is bound to the
// modifier lists "Approach" and "Site" at the mode's prepare and only read
// between prepares, so any number of threads may evaluate at once.
#ifndef ZEB_RULES_CODE_TO_GROUP_LOOKUP_H_
#define ZEB_RULES_CODE_TO_GROUP_LOOKUP_H_

#include <array>
#include <string_view>
#include <vector>

#include "records/field_record.h"
#include "refdata/rule_definition.h"
#include "rules/rule_observer.h"

namespace zeb {

class FieldLookupCache;
class ReferenceData;
class ValueList;

class CodeToGroupLookup {
 public:
  // The modifier lists, in the order they are bound.
  static constexpr std::array<std::string_view, 2> kModifierLists = {"Approach", "Site"};

  // Drops the earlier binding, then binds the modifier lists in their
  // order; false at the first one missing.
  bool BindModifierLists(const ReferenceData& referenceData);
  // Binds one more modifier list (the next of kModifierLists).
  void AddModifierList(const ValueList& list) { modifierLists.push_back(&list); }
  void Unbind() { modifierLists.clear(); }

  // True for the empty text and for a key of either modifier list.
  bool IsModifierCode(std::string_view code) const;

  // Whether every clause of the rule holds, stopping at the first that does
  // not; false for no rule. May append errors to the episode and create the
  // empty fields "GateTriggerField" and "GateTriggerPos". A cache of the
  // episode's fields (for a walk of many rules) changes nothing but speed.
  bool Evaluate(EpisodeRecord& episode, const RuleDefinition* rule,
                RuleObserver* observer = nullptr, FieldLookupCache* cache = nullptr) const;

  // The same for the clauses from firstClause on, unobserved: for a caller
  // that knows the clauses before it hold without any effect.
  bool EvaluateFrom(EpisodeRecord& episode, const RuleDefinition& rule, size_t firstClause,
                    FieldLookupCache* cache) const;

  // Borrowed from the reference data; valid until its next Load.
  std::vector<const ValueList*> modifierLists;
};

}  // namespace zeb

#endif  // ZEB_RULES_CODE_TO_GROUP_LOOKUP_H_
