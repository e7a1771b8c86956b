// The walks of the identification table that follow its plan
// (walk_plan.h), and the service lines that every walk appends. The walks
// and the scratch they reuse live in planned_walks.cc alone, grouping's hot
// path: one translation unit, so that the steps they force inline (a
// rule's checks, a gate's remembered result) are inlined into each walk.
// Used within rules/ only (ServiceLineIdentifier::Identify).
#ifndef ZEB_RULES_PLANNED_WALKS_H_
#define ZEB_RULES_PLANNED_WALKS_H_

#include <string>

#include "records/field_record.h"
#include "rules/code_to_group_lookup.h"
#include "rules/walk_plan.h"

namespace zeb::walk {

// The service lines a walk identifies, appended to the episode's
// "ServiceLine". The field is created only when the first is appended:
// until then the rules see "ServiceLine" as the request left it. Record
// entries never move, so the pointer stays valid while rules add fields.
// Lives on the stack of one walk.
class ServiceLines {
 public:
  explicit ServiceLines(EpisodeRecord& episode) : episode_(episode) {}
  ServiceLines(const ServiceLines&) = delete;
  ServiceLines& operator=(const ServiceLines&) = delete;

  void Append(const std::string& serviceLine) {
    if (lines_ == nullptr) {
      lines_ = &episode_.GetOrCreateListField(FieldName::ServiceLine);
      // Room for a few codes saves the first regrowths.
      if (lines_->capacity() < 4) lines_->reserve(4);
    }
    lines_->push_back(serviceLine);
  }
  // Once the walk is done: whether "ServiceLine", created if absent, holds
  // any code.
  bool Finish() {
    if (lines_ == nullptr) lines_ = &episode_.GetOrCreateListField(FieldName::ServiceLine);
    return !lines_->empty();
  }

 private:
  EpisodeRecord& episode_;
  TextList* lines_ = nullptr;  // the episode's "ServiceLine", once created
};

// Identify without an observer, by the plan: by bit sets when the plan has
// them (plan.setWords), otherwise by its lists; the same outcome as the
// observed walk (see walk.md). REQUIRES: plan.table is the table it was
// made from, unchanged.
bool IdentifyByPlan(const WalkPlan& plan, EpisodeRecord& episode, const CodeToGroupLookup& lookup);

}  // namespace zeb::walk

#endif  // ZEB_RULES_PLANNED_WALKS_H_
