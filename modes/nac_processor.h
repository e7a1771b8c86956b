// The "NAC" mode: groups one consultation, the spell's first episode. Owned
// by the Processor; prepared on one thread, then Process runs on any number
// of threads at once and writes only the spell given.
#ifndef ZEB_MODES_NAC_PROCESSOR_H_
#define ZEB_MODES_NAC_PROCESSOR_H_

#include <memory>

#include "modes/mode_processor.h"
#include "refdata/reference_data.h"
#include "rules/code_to_group_lookup.h"
#include "rules/service_line_identifier.h"
#include "validation/episode_validator.h"

namespace zeb {

class NacProcessor final : public IModeProcessor {
 public:
  std::string_view Name() const override { return "NAC"; }
  std::string_view Description() const override { return "Non-Admitted Consultations (NAC)"; }
  bool Prepare(const ReferenceData& referenceData) override;
  // Re-points spell.result at the first episode; false for a spell without
  // episodes.
  bool Process(SpellRecord& spell, GroupingObserver* observer = nullptr) const override;
  const FieldNameList& OutputSpellFields() const override { return outputSpellFields; }
  const FieldNameList& OutputEpisodeFields() const override { return outputEpisodeFields; }
  const FieldNameList& InputSpellFields() const override { return inputSpellFields; }
  const FieldNameList& InputEpisodeFields() const override { return inputEpisodeFields; }
  int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }

  // The value checks, then "PROCODET"; false without a validator.
  bool ValidateEpisode(EpisodeRecord& episode) const;

  // Bindings into the store (none until prepared); valid until its next Load.
  std::unique_ptr<EpisodeValidator> validator;
  CodeToGroupLookup lookup;
  const ValueList* procHier = nullptr;
  ServiceLineIdentifier identifier;
  const ValueList* episodeDominance = nullptr;  // bound, never consulted
  const ServiceLineTable* npocTable = nullptr;
  const ServiceLineTable* outputCodeTable = nullptr;
  FieldNameList outputEpisodeFields;
  FieldNameList outputSpellFields;
  FieldNameList inputEpisodeFields;
  FieldNameList inputSpellFields;
};

}  // namespace zeb

#endif  // ZEB_MODES_NAC_PROCESSOR_H_
