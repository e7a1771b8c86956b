// Binding, Identify and the observed walk. The walk without an observer
// follows a plan: made in walk_plan.cc, walked in planned_walks.cc (the
// design: rules/walk.md).
#include "rules/service_line_identifier.h"

#include "refdata/reference_data.h"
#include "rules/code_to_group_lookup.h"
#include "rules/field_lookup_cache.h"
#include "rules/planned_walks.h"
#include "rules/walk_plan.h"

namespace zeb {

bool ServiceLineIdentifier::Bind(std::string_view modeName, const CodeToGroupLookup& lookup,
                                 const ReferenceData& referenceData, Reach reach) {
  lookup_ = &lookup;
  table_ = referenceData.FindIdentificationTable(modeName, kVariant);
  plan_ = table_ != nullptr ? walk::PlanWalk(*table_, reach) : nullptr;
  return table_ != nullptr;
}

bool ServiceLineIdentifier::Identify(EpisodeRecord& episode, RuleObserver* observer) const {
  if (lookup_ == nullptr || table_ == nullptr) return false;
  // An observer sees every evaluation, so it gets the walk without a plan.
  if (observer == nullptr && plan_ != nullptr && plan_->table == table_) {
    return walk::IdentifyByPlan(*plan_, episode, *lookup_);
  }
  walk::ServiceLines serviceLines(episode);
  FieldLookupCache fields(episode);
  for (const auto& [key, groups] : *table_) {
    if (observer != nullptr) observer->OnOrderKey(key);
    const GroupEntry* winner = nullptr;
    // Gates and rules are evaluated afresh at every occurrence, each
    // evaluation reporting its own errors.
    for (const RuleGroup& group : groups) {
      const bool gateHeld = lookup_->Evaluate(episode, group.gate, observer, &fields);
      if (observer != nullptr) observer->OnGate(group, gateHeld);
      if (!gateHeld) continue;
      for (const GroupEntry& entry : group.entries) {
        const bool entryHeld = lookup_->Evaluate(episode, entry.rule, observer, &fields);
        if (observer != nullptr) observer->OnEntry(entry, entryHeld);
        if (entryHeld) {
          winner = &entry;
          break;
        }
      }
      if (winner != nullptr) break;
    }
    if (winner != nullptr) serviceLines.Append(winner->serviceLine);
    if (observer != nullptr) observer->OnKeyResult(key, winner);
  }
  return serviceLines.Finish();
}

}  // namespace zeb
