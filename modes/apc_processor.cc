#include "modes/apc_processor.h"

#include "modes/dominance.h"
#include "modes/grouping_observer.h"

namespace zeb {

bool ApcProcessor::Prepare(const ReferenceData& referenceData) {
  // No reference into the tables of an earlier load may survive, whatever
  // step fails below.
  validator.reset();
  lookup.Unbind();
  identifier.Unbind();
  procHier = nullptr;
  episodeDominance = nullptr;
  spellDominance = nullptr;
  npocTable = nullptr;
  outputCodeTable = nullptr;

  // A missing validation list only leaves its field unchecked.
  validator = std::make_unique<EpisodeValidator>(referenceData);
  for (const ValidationCheckSpec& check : kApcValidationChecks) {
    validator->AddCheck(check.fieldName, check.listName, check.allowBlank);
  }
  if (!lookup.BindModifierLists(referenceData)) return false;
  procHier = referenceData.FindList("ProcHier");
  if (procHier == nullptr) return false;
  if (!identifier.Bind(Name(), lookup, referenceData)) return false;
  episodeDominance = referenceData.FindList("HV_dom");
  if (episodeDominance == nullptr) return false;
  spellDominance = referenceData.FindList("HV_dom_sp");
  if (spellDominance == nullptr) return false;
  npocTable = &referenceData.ServiceLineToNPoC;
  outputCodeTable = &referenceData.ServiceLineToOutputCode;

  inputEpisodeFields = {"PROCODET", "Age",      "SEX",       "CLASSPAT", "ADMIMETH",
                        "MAINSPEF", "TRETSPEF", "Diagnosis", "Procedure"};
  outputEpisodeFields = {"DominantNpoc", "DominantServiceLine", "ServiceLine"};
  outputSpellFields = {"DominantNpoc", "DominantServiceLine"};
  inputSpellFields.clear();
  return true;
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
  if (!validator) return false;
  bool valid = validator->Validate(episode);
  // The value check skips empty diagnoses; grouping needs a primary one first.
  const TextList& diagnoses = episode.GetOrCreateListField(FieldName::Diagnosis);
  if (diagnoses.empty() || diagnoses.front().empty()) {
    episode.AddError(ErrorEntry::Coded("Diagnosis", std::string(), "0", ErrorCode::IsBlank,
                                       ErrorSection::Episode));
    valid = false;
  }
  if (episode.GetOrCreateField(FieldName::PROCODET).empty()) {
    episode.AddError(ErrorEntry::Coded("PROCODET", std::string(), std::string(),
                                       ErrorCode::IsBlank, ErrorSection::Episode));
    valid = false;
  }
  return valid;
}

bool ApcProcessor::Process(SpellRecord& spell, GroupingObserver* observer) const {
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
      SelectDgvp(episode, procHier, observer);
      if (observer) observer->OnIdentifyStart(episode);
      identifier.Identify(episode, observer);
      SelectEpisodeServiceLine(episode, episodeDominance, observer);
      AssignNpoc(episode, npocTable, observer);
      MapDominantToOutputCode(episode, outputCodeTable, observer);
    }
    // A mode never prepared has no validator and groups nothing: that is no
    // success although no error was recorded (here and for the spell below).
    episode.success = validator != nullptr && episode.errors.empty();
    if (observer) observer->OnEpisodeEnd(i, episode);
  }

  // The spell weighs the service lines as identified, before they become
  // output codes below.
  SelectSpellServiceLine(spell, spellDominance, observer);
  AssignNpoc(spell, npocTable, observer);
  MapDominantToOutputCode(spell, outputCodeTable, observer);
  for (EpisodeRecord& episode : spell.episodes) {
    MapServiceLinesToOutputCodes(episode, outputCodeTable, observer);
  }

  spell.success = validator != nullptr && spell.errors.empty();
  if (observer) observer->OnSpellEnd(spell);
  return true;
}

}  // namespace zeb
