/*
 * Binds the declared tables first and takes the field lists over only on success, so a failed
 * later preparation leaves partial new bindings beside the previous lists.
 */
#include "modes/mode_processor.h"

namespace zeb {

Status DeclaredMode::Prepare(const ReferenceData& referenceData) {
  Status bound = bindings_.Bind(referenceData, declaration_);
  if (!bound.ok()) return bound;
  inputEpisodeFields_ = declaration_.inputEpisodeFields;
  outputEpisodeFields_ = declaration_.outputEpisodeFields;
  outputSpellFields_ = declaration_.outputSpellFields;
  // Derived from the copies just assigned, so these two must follow them.
  typedOutputEpisodeFields_ = TypedFieldNames(outputEpisodeFields_);
  typedOutputSpellFields_ = TypedFieldNames(outputSpellFields_);
  inputSpellFields_ = declaration_.inputSpellFields;
  return Status();
}

}  // namespace zeb
