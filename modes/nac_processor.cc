#include "modes/nac_processor.h"

#include "modes/dominance.h"
#include "modes/grouping_observer.h"

namespace zeb {
namespace {

// Output codes of NAC dominant service lines are keyed under this prefix.
constexpr std::string_view kNacPrefix = "NCB";

}  // namespace

const ModeDeclaration& NacProcessor::Declared() {
  using Role = TableNeed::Role;
  static const ModeDeclaration declaration = {
      "NAC",
      "Non-Admitted Consultations (NAC)",
      1,
      true,
      &kNacValidationChecks,
      {{Role::ModifierList, CodeToGroupLookup::kModifierLists[0]},
       {Role::ModifierList, CodeToGroupLookup::kModifierLists[1]},
       {Role::DgvpRanks, "ProcHier"},
       {Role::Identification, "NAC"},
       {Role::EpisodeRanks, "HV_dom"}},
      kNacPrefix,
      {},
      {"PROCODET", "Age", "SEX", "ATTENDED", "REFSOURC", "MAINSPEF", "TRETSPEF", "Diagnosis",
       "Procedure"},
      {},
      {"DominantNpoc", "DominantServiceLine"},
  };
  return declaration;
}

bool NacProcessor::ValidateEpisode(EpisodeRecord& episode) const {
  const EpisodeValidator* validator = bound().validator();
  if (validator == nullptr) return false;
  const bool valid = validator->Validate(episode);
  if (episode.GetOrCreateField(FieldName::PROCODET).empty()) {
    episode.AddError(ErrorEntry::Coded("PROCODET", std::string(), std::string(), ErrorCode::IsBlank,
                                       ErrorSection::Episode));
    return false;
  }
  return valid;
}

bool NacProcessor::Process(SpellRecord& spell, GroupingObserver* observer) const {
  if (spell.episodes.empty()) return false;
  const ModeBindings& bindings = bound();
  const ServiceLineIndex* serviceLines = &bindings.serviceLines();
  // One consultation: episodes after the first are left as the request built them.
  EpisodeRecord& episode = spell.episodes.front();
  if (observer) observer->OnEpisodeStart(0, episode);
  const size_t errorsBefore = episode.errors.size();
  const bool valid = ValidateEpisode(episode);
  if (observer) observer->OnEpisodeValidated(episode, errorsBefore, valid);
  if (valid) {
    SelectDgvp(episode, bindings.procHier(), observer);
    if (observer) observer->OnIdentifyStart(episode);
    if (bindings.identifier().Identify(episode, observer)) {
      // The first service line identified is dominant; ranks play no part here.
      episode.SetField(FieldName::DominantServiceLine,
                       episode.GetOrCreateListField(FieldName::ServiceLine).front());
    }
    // The programme of care is looked up with the service line as identified,
    // the output code with the prefixed one.
    AssignNpoc(episode, serviceLines, observer);
    auto* dominant = episode.fields.FindKnown(static_cast<size_t>(FieldName::DominantServiceLine));
    if (dominant != nullptr && !dominant->second.empty()) {
      dominant->second.insert(0, kNacPrefix);
      if (observer) observer->OnPrefix(episode, dominant->second);
    }
    MapDominantToOutputCode(episode, serviceLines, observer);
    MapServiceLinesToOutputCodes(episode, serviceLines, observer);
  }
  // A mode never prepared has no validator and groups nothing: that is no
  // success although no error was recorded.
  episode.success = bindings.validator() != nullptr && episode.errors.empty();
  spell.result = &episode;
  if (observer) {
    observer->OnEpisodeEnd(0, episode);
    observer->OnSpellEnd(spell);
  }
  return true;
}

}  // namespace zeb
