// The field names the grouping code itself reads and writes, numbered, so
// that a record finds them by number instead of by text. Any other name is
// kept and found by its text alone.
#ifndef ZEB_RECORDS_FIELD_NAMES_H_
#define ZEB_RECORDS_FIELD_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    "Id",
    "SpellId",
    "Age",
    "SEX",
    "CLASSPAT",
    "ADMIMETH",
    "MAINSPEF",
    "TRETSPEF",
    "PROCODET",
    "ATTENDED",
    "REFSOURC",
    "DGVP",
    "DominantServiceLine",
    "DominantNpoc",
    "Loopback1",
    "Loopback2",
    "Loopback3",
    "GateTriggerField",
    "GateTriggerPos",
    "ServiceLine",
    "Diagnosis",
    "Procedure",
    "DiagnosisOld",
    "ProcedureOld",
};

inline std::string_view TextOf(FieldName name) {
  return kFieldNameTexts[static_cast<size_t>(name)];
}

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

// The slot a name starts its probe at: one multiplication of its first and
// last eight bytes (the last only for a name of eight bytes or more) and its
// length. Cheaper than the record maps' hash, as the request reader looks
// up every member's name.
inline constexpr uint32_t kNameSlotBits = 6;
constexpr uint32_t NameSlotOf(uint64_t word, uint64_t tail, size_t size) {
  return static_cast<uint32_t>(((word + tail + size) * 0x94D049BB133111EBull) >>
                               (64 - kNameSlotBits));
}

// Open addressing over the names.
struct NameTable {
  static constexpr uint32_t kSlots = 1u << kNameSlotBits;  // more than twice the names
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
    const std::string_view text = kFieldNameTexts[i];
    const TextWord word = WordOf(text);
    const uint64_t tail = word.isLong ? BytesAt(text, text.size() - 8, 8) : 0;
    uint32_t at = NameSlotOf(word.word, tail, text.size());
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

// The number of a name (its TextWord given), or -1.
inline int FieldNameIndex(const TextWord& word, std::string_view text) {
  using field_names_internal::NameTable;
  uint64_t tail = 0;
  if (word.isLong) std::memcpy(&tail, text.data() + text.size() - 8, 8);
  for (uint32_t at = field_names_internal::NameSlotOf(word.word, tail, text.size());;
       at = (at + 1) & (NameTable::kSlots - 1)) {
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
  return FieldNameIndex(TextWord::Of(text), text);
}

// The numbering a record's maps use (see TextMap).
struct FieldNames {
  static constexpr size_t kCount = kFieldNameCount;
  static int IndexOf(const TextWord& word, std::string_view text) {
    return FieldNameIndex(word, text);
  }
  static std::string_view TextAt(size_t index) { return kFieldNameTexts[index]; }
  static TextWord WordAt(size_t index) { return field_names_internal::kNameHashes.words[index]; }
  static uint32_t HashAt(size_t index) { return field_names_internal::kNameHashes.hashes[index]; }
};

}  // namespace zeb

#endif  // ZEB_RECORDS_FIELD_NAMES_H_
