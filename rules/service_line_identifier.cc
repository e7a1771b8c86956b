#include "rules/service_line_identifier.h"

#include "refdata/reference_data.h"
#include "rules/code_to_group_lookup.h"

namespace zeb {
namespace {

constexpr std::string_view kServiceLine = "ServiceLine";
constexpr std::string_view kDefaultVariant = "Default";

}  // namespace

bool ServiceLineIdentifier::Bind(std::string_view modeName, const CodeToGroupLookup& lookup,
                                 const ReferenceData& referenceData) {
  this->lookup = &lookup;
  table = referenceData.FindIdentificationTable(modeName, kDefaultVariant);
  return table != nullptr;
}

bool ServiceLineIdentifier::Identify(EpisodeRecord& episode, RuleObserver* observer) const {
  if (lookup == nullptr || table == nullptr) return false;
  // Created only when the first code is appended: until then the rules see
  // "ServiceLine" as the request left it. Map nodes never move, so the
  // pointer stays valid while rules add fields.
  TextList* serviceLines = nullptr;
  for (const auto& [key, groups] : *table) {
    if (observer != nullptr) observer->OnOrderKey(key);
    const GroupEntry* winner = nullptr;
    // Gates and rules are evaluated afresh at every occurrence, each
    // evaluation reporting its own errors.
    for (const RuleGroup& group : groups) {
      const bool gateHeld = lookup->Evaluate(episode, group.gate, observer);
      if (observer != nullptr) observer->OnGate(group, gateHeld);
      if (!gateHeld) continue;
      for (const GroupEntry& entry : group.entries) {
        const bool entryHeld = lookup->Evaluate(episode, entry.rule, observer);
        if (observer != nullptr) observer->OnEntry(entry, entryHeld);
        if (entryHeld) {
          winner = &entry;
          break;
        }
      }
      if (winner != nullptr) break;
    }
    if (winner != nullptr) {
      if (serviceLines == nullptr) serviceLines = &episode.GetOrCreateListField(kServiceLine);
      serviceLines->push_back(winner->serviceLine);
    }
    if (observer != nullptr) observer->OnKeyResult(key, winner);
  }
  if (serviceLines == nullptr) serviceLines = &episode.GetOrCreateListField(kServiceLine);
  return !serviceLines->empty();
}

}  // namespace zeb
