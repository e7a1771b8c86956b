#include "modes/mode_processor.h"

namespace zeb {

Status DeclaredMode::Prepare(const ReferenceData& referenceData) {
  Status bound = bindings_.Bind(referenceData, declaration_);
  if (!bound.ok()) return bound;
  inputEpisodeFields_ = declaration_.inputEpisodeFields;
  outputEpisodeFields_ = declaration_.outputEpisodeFields;
  outputSpellFields_ = declaration_.outputSpellFields;
  inputSpellFields_ = declaration_.inputSpellFields;
  return Status();
}

}  // namespace zeb
