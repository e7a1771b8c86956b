// modes/: the grouping modes (APC, NAC) and dominance, built from
// validation/ and rules/ over the store in refdata/, with records/ and base/.
// Used by plugin/, and by the tools that run the engine in-process.
//
// The interface of a grouping mode. The Processor owns one object per mode,
// prepares it after each successful load and then calls Process from any
// number of threads at once; Process writes only the spell it is given.
#ifndef ZEB_MODES_MODE_PROCESSOR_H_
#define ZEB_MODES_MODE_PROCESSOR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/field_record.h"

namespace zeb {

class GroupingObserver;
class ReferenceData;

using FieldNameList = std::vector<std::string>;

class IModeProcessor {
 public:
  virtual ~IModeProcessor() = default;

  virtual std::string_view Name() const = 0;
  virtual std::string_view Description() const = 0;

  // Drops every earlier binding, then binds to the store and fills the field
  // lists; true when every binding succeeded. The store must outlive the
  // bindings (until the next Prepare).
  virtual bool Prepare(const ReferenceData& referenceData) = 0;

  // Groups the spell in place; false when the mode did not process it.
  // observer, when given, sees every decision (for explanations).
  virtual bool Process(SpellRecord& spell, GroupingObserver* observer = nullptr) const = 0;

  // Empty until the first successful Prepare.
  virtual const FieldNameList& OutputSpellFields() const = 0;
  virtual const FieldNameList& OutputEpisodeFields() const = 0;
  virtual const FieldNameList& InputSpellFields() const = 0;
  virtual const FieldNameList& InputEpisodeFields() const = 0;

  virtual int32_t MaxEpisodes() const = 0;
  virtual bool HideSpellOutput() const = 0;
};

}  // namespace zeb

#endif  // ZEB_MODES_MODE_PROCESSOR_H_
