#include "modes/nac_processor.h"

#include "modes/dominance.h"
#include "modes/grouping_observer.h"

namespace zeb {
namespace {

// Output codes of NAC dominant service lines are keyed under this prefix.
constexpr std::string_view kNacPrefix = "NCB";

}  // namespace

bool NacProcessor::Prepare(const ReferenceData& referenceData) {
  // No reference into the tables of an earlier load may survive, whatever
  // step fails below.
  validator.reset();
  lookup.Unbind();
  identifier.Unbind();
  procHier = nullptr;
  episodeDominance = nullptr;
  npocTable = nullptr;
  outputCodeTable = nullptr;

  // A missing validation list only leaves its field unchecked.
  validator = std::make_unique<EpisodeValidator>(referenceData);
  for (const ValidationCheckSpec& check : kNacValidationChecks) {
    validator->AddCheck(check.fieldName, check.listName, check.allowBlank);
  }
  if (!lookup.BindModifierLists(referenceData)) return false;
  procHier = referenceData.FindList("ProcHier");
  if (procHier == nullptr) return false;
  if (!identifier.Bind(Name(), lookup, referenceData)) return false;
  episodeDominance = referenceData.FindList("HV_dom");
  if (episodeDominance == nullptr) return false;
  npocTable = &referenceData.ServiceLineToNPoC;
  outputCodeTable = &referenceData.ServiceLineToOutputCode;

  inputEpisodeFields = {"PROCODET", "Age",      "SEX",       "ATTENDED", "REFSOURC",
                        "MAINSPEF", "TRETSPEF", "Diagnosis", "Procedure"};
  outputEpisodeFields = {"DominantNpoc", "DominantServiceLine"};
  outputSpellFields.clear();
  inputSpellFields.clear();
  return true;
}

bool NacProcessor::ValidateEpisode(EpisodeRecord& episode) const {
  if (!validator) return false;
  const bool valid = validator->Validate(episode);
  if (episode.GetOrCreateField(FieldName::PROCODET).empty()) {
    episode.AddError(ErrorEntry::Coded("PROCODET", std::string(), std::string(),
                                       ErrorCode::IsBlank, ErrorSection::Episode));
    return false;
  }
  return valid;
}

bool NacProcessor::Process(SpellRecord& spell, GroupingObserver* observer) const {
  if (spell.episodes.empty()) return false;
  // One consultation: episodes after the first are left as the request built them.
  EpisodeRecord& episode = spell.episodes.front();
  if (observer) observer->OnEpisodeStart(0, episode);
  const size_t errorsBefore = episode.errors.size();
  const bool valid = ValidateEpisode(episode);
  if (observer) observer->OnEpisodeValidated(episode, errorsBefore, valid);
  if (valid) {
    SelectDgvp(episode, procHier, observer);
    if (observer) observer->OnIdentifyStart(episode);
    if (identifier.Identify(episode, observer)) {
      // The first service line identified is dominant; ranks play no part here.
      episode.SetField(FieldName::DominantServiceLine,
                       episode.GetOrCreateListField(FieldName::ServiceLine).front());
    }
    // The programme of care is looked up with the service line as identified,
    // the output code with the prefixed one.
    AssignNpoc(episode, npocTable, observer);
    auto* dominant = episode.fields.FindKnown(static_cast<size_t>(FieldName::DominantServiceLine));
    if (dominant != nullptr && !dominant->second.empty()) {
      dominant->second.insert(0, kNacPrefix);
      if (observer) observer->OnPrefix(episode, dominant->second);
    }
    MapDominantToOutputCode(episode, outputCodeTable, observer);
    MapServiceLinesToOutputCodes(episode, outputCodeTable, observer);
  }
  // A mode never prepared has no validator and groups nothing: that is no
  // success although no error was recorded.
  episode.success = validator != nullptr && episode.errors.empty();
  spell.result = &episode;
  if (observer) {
    observer->OnEpisodeEnd(0, episode);
    observer->OnSpellEnd(spell);
  }
  return true;
}

}  // namespace zeb
