#include "modes/apc_processor.h"

#include "modes/dominance.h"
#include "modes/grouping_observer.h"

namespace zeb {

const ModeDeclaration& ApcProcessor::Declared() {
  using Role = TableNeed::Role;
  static const ModeDeclaration declaration = {
      "APC",
      "Admitted Patient Care (APC)",
      87,
      false,
      &kApcValidationChecks,
      {{Role::ModifierList, CodeToGroupLookup::kModifierLists[0]},
       {Role::ModifierList, CodeToGroupLookup::kModifierLists[1]},
       {Role::DgvpRanks, "ProcHier"},
       {Role::Identification, "APC"},
       {Role::EpisodeRanks, "HV_dom"},
       {Role::SpellRanks, "HV_dom_sp"}},
      "",
      {},
      {"PROCODET", "Age", "SEX", "CLASSPAT", "ADMIMETH", "MAINSPEF", "TRETSPEF", "Diagnosis",
       "Procedure"},
      {"DominantNpoc", "DominantServiceLine"},
      {"DominantNpoc", "DominantServiceLine", "ServiceLine"},
  };
  return declaration;
}

bool ApcProcessor::ValidateSpell(SpellRecord& spell) const {
  const std::string spellId = spell.GetOrCreateField(FieldName::Id);
  for (EpisodeRecord& episode : spell.episodes) {
    const std::string* episodeSpellId = episode.FindField(FieldName::SpellId);
    // An episode without "SpellId" is tied to the spell by the spell's "Id";
    // an empty "SpellId" ties it to nothing. The two are never compared.
    const bool untied = episodeSpellId == nullptr ? spellId.empty() : episodeSpellId->empty();
    if (untied) {
      episode.AddError(ErrorEntry::Coded("Id", std::string(), std::string(), ErrorCode::IsBlank,
                                         ErrorSection::Spell));
    }
  }
  return true;
}

bool ApcProcessor::ValidateEpisode(EpisodeRecord& episode) const {
  const EpisodeValidator* validator = bound().validator();
  if (validator == nullptr) return false;
  bool valid = validator->Validate(episode);
  // The value check skips empty diagnoses; grouping needs a primary one first.
  const TextList& diagnoses = episode.GetOrCreateListField(FieldName::Diagnosis);
  if (diagnoses.empty() || diagnoses.front().empty()) {
    episode.AddError(ErrorEntry::Coded("Diagnosis", std::string(), "0", ErrorCode::IsBlank,
                                       ErrorSection::Episode));
    valid = false;
  }
  if (episode.GetOrCreateField(FieldName::PROCODET).empty()) {
    episode.AddError(ErrorEntry::Coded("PROCODET", std::string(), std::string(), ErrorCode::IsBlank,
                                       ErrorSection::Episode));
    valid = false;
  }
  return valid;
}

bool ApcProcessor::Process(SpellRecord& spell, GroupingObserver* observer) const {
  const ModeBindings& bindings = bound();
  const ServiceLineIndex* serviceLines = &bindings.serviceLines();
  ValidateSpell(spell);
  if (observer) observer->OnSpellValidated(spell);

  for (size_t i = 0; i < spell.episodes.size(); ++i) {
    EpisodeRecord& episode = spell.episodes[i];
    episode.success = false;
    if (observer) observer->OnEpisodeStart(i, episode);
    const size_t errorsBefore = episode.errors.size();
    const bool valid = ValidateEpisode(episode);
    if (observer) observer->OnEpisodeValidated(episode, errorsBefore, valid);
    if (valid) {
      SelectDgvp(episode, bindings.procHier(), observer);
      if (observer) observer->OnIdentifyStart(episode);
      bindings.identifier().Identify(episode, observer);
      SelectEpisodeServiceLine(episode, serviceLines, observer);
      AssignNpocAndOutputCode(episode, serviceLines, observer);
    }
    // A mode never prepared has no validator and groups nothing: that is no
    // success although no error was recorded (here and for the spell below).
    episode.success = bindings.validator() != nullptr && episode.errors.empty();
    if (observer) observer->OnEpisodeEnd(i, episode);
  }

  // The spell weighs the service lines as identified, before they become
  // output codes below.
  SelectSpellServiceLine(spell, serviceLines, observer);
  AssignNpocAndOutputCode(spell, serviceLines, observer);
  for (EpisodeRecord& episode : spell.episodes) {
    MapServiceLinesToOutputCodes(episode, serviceLines, observer);
  }

  spell.success = bindings.validator() != nullptr && spell.errors.empty();
  if (observer) observer->OnSpellEnd(spell);
  return true;
}

}  // namespace zeb
