// The field names the grouping code itself reads and writes, numbered, so
// that a record finds them by number instead of by text. Any other name is
// kept and found by its text alone.
#ifndef ZEB_RECORDS_FIELD_NAMES_H_
#define ZEB_RECORDS_FIELD_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/short_text.h"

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

namespace field_names_internal {

// TextWord::Of and TextWord::Hash worked out at compile time, byte by byte.
constexpr uint64_t BytesAt(std::string_view text, size_t first, size_t count) {
  uint64_t word = 0;
  for (size_t i = 0; i < count; ++i) {
    word |= static_cast<uint64_t>(static_cast<unsigned char>(text[first + i])) << (8 * i);
  }
  return word;
}
constexpr TextWord WordOf(std::string_view text) {
  if (text.size() >= 8) return {BytesAt(text, 0, 8), true};
  return {BytesAt(text, 0, text.size()) | static_cast<uint64_t>(text.size()) << 56, false};
}
constexpr uint32_t HashOf(std::string_view text) {
  const TextWord word = WordOf(text);
  uint64_t h = word.word * 0x9E3779B97F4A7C15ull;
  if (word.isLong) h ^= (BytesAt(text, text.size() - 8, 8) + text.size()) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Open addressing over the names, with the hash the record maps use.
struct NameTable {
  static constexpr uint32_t kSlots = 64;  // more than twice the names
  struct Slot {
    uint64_t word = 0;
    bool isLong = false;
    int8_t index = -1;  // -1: empty
  };
  Slot slots[kSlots] = {};
};

constexpr NameTable BuildNameTable() {
  NameTable table;
  for (size_t i = 0; i < kFieldNameCount; ++i) {
    const TextWord word = WordOf(kFieldNameTexts[i]);
    uint32_t at = HashOf(kFieldNameTexts[i]) & (NameTable::kSlots - 1);
    while (table.slots[at].index >= 0) at = (at + 1) & (NameTable::kSlots - 1);
    table.slots[at] = {word.word, word.isLong, static_cast<int8_t>(i)};
  }
  return table;
}

inline constexpr NameTable kNameTable = BuildNameTable();

// Each name's TextWord and hash, by number.
struct NameHashes {
  TextWord words[kFieldNameCount] = {};
  uint32_t hashes[kFieldNameCount] = {};
};

constexpr NameHashes BuildNameHashes() {
  NameHashes table;
  for (size_t i = 0; i < kFieldNameCount; ++i) {
    table.words[i] = WordOf(kFieldNameTexts[i]);
    table.hashes[i] = HashOf(kFieldNameTexts[i]);
  }
  return table;
}

inline constexpr NameHashes kNameHashes = BuildNameHashes();

}  // namespace field_names_internal

// The number of a name (its TextWord and hash given), or -1.
inline int FieldNameIndex(const TextWord& word, uint32_t hash, std::string_view text) {
  using field_names_internal::NameTable;
  for (uint32_t at = hash & (NameTable::kSlots - 1);; at = (at + 1) & (NameTable::kSlots - 1)) {
    const NameTable::Slot& slot = field_names_internal::kNameTable.slots[at];
    if (slot.index < 0) return -1;
    // Equal words identify texts of up to seven bytes; longer ones are compared.
    if (slot.word == word.word && slot.isLong == word.isLong &&
        (!word.isLong || SameText(kFieldNameTexts[slot.index], text))) {
      return slot.index;
    }
  }
}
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
  static TextWord WordAt(size_t index) { return field_names_internal::kNameHashes.words[index]; }
  static uint32_t HashAt(size_t index) { return field_names_internal::kNameHashes.hashes[index]; }
};

}  // namespace zeb

#endif  // ZEB_RECORDS_FIELD_NAMES_H_
