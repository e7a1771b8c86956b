/*
 * Ties a mode's declared needs to the loaded reference data by keeping pointers into its tables.
 * Bind first clears the old bindings, then has BindTables take the needs in their declared order
 * and stop with an error at the first one missing. Whatever was bound by then goes into the
 * service-line index, so the index and the single pointers agree even after a failure.
 */
#include "modes/mode_bindings.h"

namespace zeb {

Status MissingNeedStatus(const TableNeed& need, const std::vector<std::string_view>& modeNames) {
  std::string modes;
  for (size_t i = 0; i < modeNames.size(); ++i) {
    // Two names give "APC and NAC"; three would give "A, B and C". The test for the first name
    // comes first, so a lone name, which is also the last, gets no " and ".
    modes += (i == 0 ? "" : i + 1 == modeNames.size() ? " and " : ", ") + std::string(modeNames[i]);
  }
  const std::string consequence =
      ": the " + modes + (modeNames.size() == 1 ? " mode" : " modes") + " cannot be prepared";
  std::string message;
  if (need.role == TableNeed::Role::Identification) {
    message = "no rows for the grouping set \"" + std::string(need.name) + "\", variant \"" +
              std::string(ServiceLineIdentifier::kVariant) + "\"" + consequence;
  } else {
    message = "the list \"" + std::string(need.name) + "\" is missing" + consequence;
  }
  return Status::Error(need.fileName(), 0, std::move(message));
}

void ModeBindings::Unbind() {
  validator_.reset();
  lookup_.Unbind();
  identifier_.Unbind();
  procHier_ = nullptr;
  episodeDominance_ = nullptr;
  spellDominance_ = nullptr;
  npocTable_ = nullptr;
  outputCodeTable_ = nullptr;
  serviceLines_.Clear();
}

Status ModeBindings::Bind(const ReferenceData& referenceData, const ModeDeclaration& declaration) {
  // No reference into the tables of an earlier load may survive, whatever
  // step fails below.
  Unbind();
  Status bound = BindTables(referenceData, declaration);
  // Not skipped on an error: pointers not reached are still null from Unbind, and the index then
  // lacks those tables.
  serviceLines_.Build(episodeDominance_, spellDominance_, npocTable_, outputCodeTable_);
  return bound;
}

Status ModeBindings::BindTables(const ReferenceData& referenceData,
                                const ModeDeclaration& declaration) {
  // A missing validation list only leaves its field unchecked.
  validator_ = std::make_unique<EpisodeValidator>(referenceData);
  for (const ValidationCheckSpec& check : *declaration.checks) {
    validator_->AddCheck(check.fieldName, check.listName, check.allowBlank);
  }
  for (const TableNeed& need : declaration.needs) {
    if (need.role == TableNeed::Role::Identification) {
      if (!identifier_.Bind(need.name, lookup_, referenceData)) {
        return MissingNeedStatus(need, declaration.name);
      }
      // An identification need names a grouping set, not a list, so it must not reach FindList
      // below.
      continue;
    }
    const ValueList* list = referenceData.FindList(need.name);
    if (list == nullptr) return MissingNeedStatus(need, declaration.name);
    switch (need.role) {
      case TableNeed::Role::ModifierList:
        lookup_.AddModifierList(*list);
        break;
      case TableNeed::Role::DgvpRanks:
        procHier_ = list;
        break;
      case TableNeed::Role::EpisodeRanks:
        episodeDominance_ = list;
        break;
      case TableNeed::Role::SpellRanks:
        spellDominance_ = list;
        break;
      // Cannot be reached because of the continue above; it makes the switch cover every role.
      case TableNeed::Role::Identification:
        break;
    }
  }
  // Reached once every need is bound, so both mapping tables stay null after a failure.
  npocTable_ = &referenceData.serviceLineToNPoC();
  outputCodeTable_ = &referenceData.serviceLineToOutputCode();
  return Status();
}

}  // namespace zeb
