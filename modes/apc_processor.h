// The "APC" mode: groups a spell of one or more admitted episodes. Owned by
// the Processor; prepared on one thread, then Process runs on any number of
// threads at once and writes only the spell given.
#ifndef ZEB_MODES_APC_PROCESSOR_H_
#define ZEB_MODES_APC_PROCESSOR_H_

#include <memory>

#include "modes/mode_processor.h"
#include "refdata/reference_data.h"
#include "rules/code_to_group_lookup.h"
#include "rules/service_line_identifier.h"
#include "validation/episode_validator.h"

namespace zeb {

class ApcProcessor final : public IModeProcessor {
 public:
  std::string_view Name() const override { return "APC"; }
  std::string_view Description() const override { return "Admitted Patient Care (APC)"; }
  bool Prepare(const ReferenceData& referenceData) override;
  bool Process(SpellRecord& spell, GroupingObserver* observer = nullptr) const override;
  const FieldNameList& OutputSpellFields() const override { return outputSpellFields; }
  const FieldNameList& OutputEpisodeFields() const override { return outputEpisodeFields; }
  const FieldNameList& InputSpellFields() const override { return inputSpellFields; }
  const FieldNameList& InputEpisodeFields() const override { return inputEpisodeFields; }
  int32_t MaxEpisodes() const override { return 87; }
  bool HideSpellOutput() const override { return false; }

  // The spell check: episodes that cannot be tied to their spell get an error.
  bool ValidateSpell(SpellRecord& spell) const;
  // The value checks, then the primary diagnosis and "PROCODET"; false
  // without a validator.
  bool ValidateEpisode(EpisodeRecord& episode) const;

  // Bindings into the store (none until prepared); valid until its next Load.
  std::unique_ptr<EpisodeValidator> validator;
  CodeToGroupLookup lookup;
  ServiceLineIdentifier identifier;
  const ValueList* procHier = nullptr;
  const ValueList* episodeDominance = nullptr;
  const ValueList* spellDominance = nullptr;
  const ServiceLineTable* npocTable = nullptr;
  const ServiceLineTable* outputCodeTable = nullptr;
  FieldNameList outputEpisodeFields;
  FieldNameList outputSpellFields;
  FieldNameList inputEpisodeFields;
  FieldNameList inputSpellFields;
};

}  // namespace zeb

#endif  // ZEB_MODES_APC_PROCESSOR_H_
