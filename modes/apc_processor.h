// The "APC" mode: groups a spell of one or more admitted episodes. Owned by
// the Processor; prepared on one thread, then Process runs on any number of
// threads at once and writes only the spell given.
#ifndef ZEB_MODES_APC_PROCESSOR_H_
#define ZEB_MODES_APC_PROCESSOR_H_

#include "modes/mode_processor.h"

namespace zeb {

class ApcProcessor final : public DeclaredMode {
 public:
  // Validation, then "ProcHier", the ("APC", "Default") identification
  // table, "HV_dom" and "HV_dom_sp".
  static const ModeDeclaration& Declared();

  ApcProcessor() : DeclaredMode(Declared()) {}

  bool Process(SpellRecord& spell, GroupingObserver* observer = nullptr) const override;

  // The spell check: episodes that cannot be tied to their spell get an error.
  bool ValidateSpell(SpellRecord& spell) const;
  // The value checks, then the primary diagnosis and "PROCODET"; false
  // without a validator.
  bool ValidateEpisode(EpisodeRecord& episode) const;
};

}  // namespace zeb

#endif  // ZEB_MODES_APC_PROCESSOR_H_
