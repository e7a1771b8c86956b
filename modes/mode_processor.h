// modes/: the grouping modes (APC, NAC) and dominance, built from
// validation/ and rules/ over the store in refdata/, with records/ and base/.
// Used by plugin/, tools/ (the commands that run the engine in-process),
// testing/ and fuzz/.
//
// The interface of a grouping mode, and the shared part of the two modes
// (DeclaredMode). The Processor owns one object per mode, prepares it after
// each successful load and then calls Process from any number of threads at
// once; Process writes only the spell it is given.
#ifndef ZEB_MODES_MODE_PROCESSOR_H_
#define ZEB_MODES_MODE_PROCESSOR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "modes/mode_bindings.h"
#include "records/field_definitions.h"
#include "records/field_record.h"

namespace zeb {

class GroupingObserver;
class ReferenceData;

class IModeProcessor {
 public:
  virtual ~IModeProcessor() = default;

  virtual std::string_view Name() const = 0;
  virtual std::string_view Description() const = 0;

  // Drops every earlier binding, then binds to the store and fills the field
  // lists; the first binding that failed is the error. The store must
  // outlive the bindings (until the next Prepare).
  virtual Status Prepare(const ReferenceData& referenceData) = 0;

  // Groups the spell in place; false when the mode did not process it.
  // observer, when given, sees every decision (for explanations).
  virtual bool Process(SpellRecord& spell, GroupingObserver* observer = nullptr) const = 0;

  // Empty until the first successful Prepare.
  virtual const FieldNameList& OutputSpellFields() const = 0;
  virtual const FieldNameList& OutputEpisodeFields() const = 0;
  virtual const FieldNameList& InputSpellFields() const = 0;
  virtual const FieldNameList& InputEpisodeFields() const = 0;
  // The output lists with each name's type and number, for the responses.
  virtual const std::vector<TypedFieldName>& TypedOutputSpellFields() const = 0;
  virtual const std::vector<TypedFieldName>& TypedOutputEpisodeFields() const = 0;

  virtual int32_t MaxEpisodes() const = 0;
  virtual bool HideSpellOutput() const = 0;

  // What the mode needs of the store, and what its last Prepare bound (for
  // explaining a result and checking tables).
  virtual const ModeDeclaration& Declaration() const = 0;
  virtual const ModeBindings& Bindings() const = 0;
};

// A mode described by its declaration: the preparation, the field lists and
// the attributes are the declaration's; a mode adds how it groups.
class DeclaredMode : public IModeProcessor {
 public:
  // REQUIRES: declaration outlives the mode.
  explicit DeclaredMode(const ModeDeclaration& declaration) : declaration_(declaration) {}

  std::string_view Name() const final { return declaration_.name; }
  std::string_view Description() const final { return declaration_.description; }
  // Binds the declared needs in order; the field lists are the
  // declaration's once every binding succeeded, and stay as they were
  // otherwise.
  Status Prepare(const ReferenceData& referenceData) final;
  const FieldNameList& OutputSpellFields() const final { return outputSpellFields_; }
  const FieldNameList& OutputEpisodeFields() const final { return outputEpisodeFields_; }
  const FieldNameList& InputSpellFields() const final { return inputSpellFields_; }
  const FieldNameList& InputEpisodeFields() const final { return inputEpisodeFields_; }
  const std::vector<TypedFieldName>& TypedOutputSpellFields() const final {
    return typedOutputSpellFields_;
  }
  const std::vector<TypedFieldName>& TypedOutputEpisodeFields() const final {
    return typedOutputEpisodeFields_;
  }
  int32_t MaxEpisodes() const final { return declaration_.maxEpisodes; }
  bool HideSpellOutput() const final { return declaration_.hideSpellOutput; }
  const ModeDeclaration& Declaration() const final { return declaration_; }
  const ModeBindings& Bindings() const final { return bindings_; }

 protected:
  // The same as Bindings(), without a virtual call, for grouping.
  const ModeBindings& bound() const { return bindings_; }

 private:
  const ModeDeclaration& declaration_;
  ModeBindings bindings_;
  FieldNameList outputEpisodeFields_;
  FieldNameList outputSpellFields_;
  FieldNameList inputEpisodeFields_;
  FieldNameList inputSpellFields_;
  std::vector<TypedFieldName> typedOutputEpisodeFields_;
  std::vector<TypedFieldName> typedOutputSpellFields_;
};

}  // namespace zeb

#endif  // ZEB_MODES_MODE_PROCESSOR_H_
