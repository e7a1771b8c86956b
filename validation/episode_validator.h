// validation/: the checks of an episode's fields against the validation
// lists. Uses base/, records/, refdata/. Used by modes/.
//
// A mode's value checks of episode fields against validation lists. Created
// at each prepare of its mode, then only read (from any thread).
#ifndef ZEB_VALIDATION_EPISODE_VALIDATOR_H_
#define ZEB_VALIDATION_EPISODE_VALIDATOR_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "records/field_definitions.h"
#include "records/field_record.h"

namespace zeb {

class ReferenceData;
class ValidationList;

struct ValidationCheck {
  std::string fieldName;
  const ValidationList* list = nullptr;  // into the store, until its next Load
  bool allowBlank = false;
  FieldType fieldType = FieldType::Unknown;  // Unknown: the check reports nothing
  int fieldNumber = -1;                      // fieldName's FieldName number, or -1
};

// One row of a mode's checks table.
struct ValidationCheckSpec {
  std::string_view fieldName;
  std::string_view listName;
  bool allowBlank;
};

// The checks of each mode, in the order their errors are appended.
extern const std::array<ValidationCheckSpec, 8> kApcValidationChecks;
extern const std::array<ValidationCheckSpec, 8> kNacValidationChecks;

class EpisodeValidator {
 public:
  // Borrows the store's ValidationLists until its next Load.
  explicit EpisodeValidator(const ReferenceData& referenceData);

  // Appends a check when the list exists; false (nothing added) otherwise.
  bool AddCheck(std::string_view fieldName, std::string_view listName, bool allowBlank);

  // Runs every check, appending what it finds; true when nothing was found.
  bool Validate(EpisodeRecord& episode) const;

  const std::vector<ValidationCheck>& checks() const { return checks_; }

 private:
  const ReferenceData& referenceData_;
  std::vector<ValidationCheck> checks_;
};

}  // namespace zeb

#endif  // ZEB_VALIDATION_EPISODE_VALIDATOR_H_
