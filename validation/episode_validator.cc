/*
 * Checks an episode's text and list fields against reference lists and appends a coded error for
 * each value that fails. AddCheck resolves a field and list name once to a list pointer, a field
 * type and a field number; Validate then walks those resolved checks and only reads the episode's
 * fields. Checks are therefore added before Validate runs, and must be built again after the store
 * reloads, because their pointers reach into it.
 */
#include "validation/episode_validator.h"

#include "refdata/reference_data.h"

namespace zeb {

// The last column is allowBlank, set here only for the two list fields: an episode with no
// procedures passes, while one with no SEX gets an error.
const std::array<ValidationCheckSpec, 8> kApcValidationChecks = {{
    {"ADMIMETH", "ADMIMETH", false},
    {"Age", "Age", false},
    {"SEX", "SEX", false},
    {"MAINSPEF", "MAINSPEF", false},
    {"CLASSPAT", "CLASSPAT", false},
    {"TRETSPEF", "TRETSPEF", false},
    {"Procedure", "OPCS", true},
    {"Diagnosis", "ICD", true},
}};

// Diagnosis comes before Procedure here, the reverse of the APC table. Since row order is error
// order, swapping rows changes the output.
const std::array<ValidationCheckSpec, 8> kNacValidationChecks = {{
    {"Age", "Age", false},
    {"ATTENDED", "ATTENDED", false},
    {"SEX", "SEX", false},
    {"MAINSPEF", "MAINSPEF", false},
    {"REFSOURC", "REFSOURC", false},
    {"TRETSPEF", "TRETSPEF", false},
    {"Diagnosis", "ICD", true},
    {"Procedure", "OPCS", true},
}};

EpisodeValidator::EpisodeValidator(const ReferenceData& referenceData)
    : referenceData_(referenceData) {}

bool EpisodeValidator::AddCheck(std::string_view fieldName, std::string_view listName,
                                bool allowBlank) {
  const ValidationList* list = referenceData_.FindValidationList(listName);
  // The result matters to the caller: after false the field goes unchecked and Validate gives no
  // sign of it.
  if (list == nullptr) return false;
  ValidationCheck check;
  check.fieldName = std::string(fieldName);
  check.list = list;
  check.allowBlank = allowBlank;
  check.fieldType = FindFieldType(fieldName);
  check.fieldNumber = FieldNameIndex(fieldName);
  checks_.push_back(std::move(check));
  return true;
}

bool EpisodeValidator::Validate(EpisodeRecord& episode) const {
  bool valid = true;
  for (const ValidationCheck& check : checks_) {
    switch (check.fieldType) {
      case FieldType::Text: {
        const std::string* value = check.fieldNumber >= 0
                                       ? episode.FindField(FieldName(check.fieldNumber))
                                       : episode.FindField(check.fieldName);
        // Absent and empty text count alike as blank.
        if (value != nullptr && !value->empty()) {
          if (!check.list->Contains(*value)) {
            episode.AddError(ErrorEntry::Coded(check.fieldName, *value, std::string(),
                                               ErrorCode::IsInvalid, ErrorSection::Episode));
            valid = false;
          }
        } else if (!check.allowBlank) {
          episode.AddError(ErrorEntry::Coded(check.fieldName, std::string(), std::string(),
                                             ErrorCode::IsBlank, ErrorSection::Episode));
          valid = false;
        }
        break;
      }
      case FieldType::TextList: {
        const TextList* values = check.fieldNumber >= 0
                                     ? episode.FindListField(FieldName(check.fieldNumber))
                                     : episode.FindListField(check.fieldName);
        // An absent list is one blank error at index "0". A list that is present but has no
        // elements skips the loop below and passes, even when blanks are not allowed.
        if (values == nullptr) {
          if (!check.allowBlank) {
            episode.AddError(ErrorEntry::Coded(check.fieldName, std::string(), "0",
                                               ErrorCode::IsBlank, ErrorSection::Episode));
            valid = false;
          }
          break;
        }
        // AddError appends to errors, never to listFields, so `values` stays valid.
        for (size_t i = 0; i < values->size(); ++i) {
          const std::string& element = (*values)[i];
          // Skipped elements still count in the index: {"P1", "", "P2"} against a list holding
          // only P1 gives one error, at "2".
          if (check.allowBlank && element.empty()) continue;
          if (!check.list->Contains(element)) {
            episode.AddError(ErrorEntry::Coded(check.fieldName, element, std::to_string(i),
                                               ErrorCode::IsInvalid, ErrorSection::Episode));
            valid = false;
          }
        }
        break;
      }
      case FieldType::Unknown:
        break;  // a name outside the vocabulary is neither a text nor a list
    }
  }
  return valid;
}

}  // namespace zeb
