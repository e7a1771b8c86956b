// The field names the grouping code itself reads and writes, numbered, so
// that a record finds them by number instead of by text. Any other name is
// kept and found by its text alone.
#ifndef ZEB_RECORDS_FIELD_NAMES_H_
#define ZEB_RECORDS_FIELD_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/short_text.h"

namespace zeb {

enum class FieldName : uint8_t {
  Id,
  SpellId,
  Age,
  SEX,
  CLASSPAT,
  ADMIMETH,
  MAINSPEF,
  TRETSPEF,
  PROCODET,
  ATTENDED,
  REFSOURC,
  DGVP,
  DominantServiceLine,
  DominantNpoc,
  Loopback1,
  Loopback2,
  Loopback3,
  GateTriggerField,
  GateTriggerPos,
  ServiceLine,
  Diagnosis,
  Procedure,
  DiagnosisOld,
  ProcedureOld,
};

inline constexpr size_t kFieldNameCount = static_cast<size_t>(FieldName::ProcedureOld) + 1;

// Indexed by FieldName.
inline constexpr std::string_view kFieldNameTexts[kFieldNameCount] = {
    "Id",          "SpellId",      "Age",          "SEX",
    "CLASSPAT",    "ADMIMETH",     "MAINSPEF",     "TRETSPEF",
    "PROCODET",    "ATTENDED",     "REFSOURC",     "DGVP",
    "DominantServiceLine", "DominantNpoc", "Loopback1", "Loopback2",
    "Loopback3",   "GateTriggerField", "GateTriggerPos", "ServiceLine",
    "Diagnosis",   "Procedure",    "DiagnosisOld", "ProcedureOld",
};

inline std::string_view TextOf(FieldName name) { return kFieldNameTexts[static_cast<size_t>(name)]; }

// The number of a name (its TextWord and hash given), or -1.
int FieldNameIndex(const TextWord& word, uint32_t hash, std::string_view text);
inline int FieldNameIndex(std::string_view text) {
  const TextWord word = TextWord::Of(text);
  return FieldNameIndex(word, static_cast<uint32_t>(word.Hash(text)), text);
}

// The numbering a record's maps use (see TextMap).
struct FieldNames {
  static constexpr size_t kCount = kFieldNameCount;
  static int IndexOf(const TextWord& word, uint32_t hash, std::string_view text) {
    return FieldNameIndex(word, hash, text);
  }
  static std::string_view TextAt(size_t index) { return kFieldNameTexts[index]; }
};

}  // namespace zeb

#endif  // ZEB_RECORDS_FIELD_NAMES_H_
