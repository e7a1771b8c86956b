// The "NAC" mode: groups one consultation, the spell's first episode. Owned
// by the Processor; prepared on one thread, then Process runs on any number
// of threads at once and writes only the spell given.
#ifndef ZEB_MODES_NAC_PROCESSOR_H_
#define ZEB_MODES_NAC_PROCESSOR_H_

#include "modes/mode_processor.h"

namespace zeb {

class NacProcessor final : public DeclaredMode {
 public:
  // Validation, then "ProcHier", the ("NAC", "Default") identification
  // table and "HV_dom" (bound, never consulted).
  static const ModeDeclaration& Declared();

  NacProcessor() : DeclaredMode(Declared()) {}

  // Re-points spell.result at the first episode; false for a spell without
  // episodes.
  bool Process(SpellRecord& spell, GroupingObserver* observer = nullptr) const override;

  // The value checks, then "PROCODET"; false without a validator.
  bool ValidateEpisode(EpisodeRecord& episode) const;
};

}  // namespace zeb

#endif  // ZEB_MODES_NAC_PROCESSOR_H_
