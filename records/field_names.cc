#include "records/field_names.h"

#include <array>

namespace zeb {
namespace {

// Open addressing over the names, with the hash the record maps use.
struct NameTable {
  static constexpr uint32_t kSlots = 64;  // more than twice the names
  struct Slot {
    uint64_t word = 0;
    bool isLong = false;
    int8_t index = -1;  // -1: empty
  };
  std::array<Slot, kSlots> slots;

  NameTable() {
    for (size_t i = 0; i < kFieldNameCount; ++i) {
      const std::string_view text = kFieldNameTexts[i];
      const TextWord word = TextWord::Of(text);
      uint32_t at = static_cast<uint32_t>(word.Hash(text)) & (kSlots - 1);
      while (slots[at].index >= 0) at = (at + 1) & (kSlots - 1);
      slots[at] = {word.word, word.isLong, static_cast<int8_t>(i)};
    }
  }
};

// Built on first use, so also for records made while the library loads.
const NameTable& Names() {
  static const NameTable table;
  return table;
}

}  // namespace

int FieldNameIndex(const TextWord& word, uint32_t hash, std::string_view text) {
  const NameTable& names = Names();
  for (uint32_t at = hash & (NameTable::kSlots - 1);; at = (at + 1) & (NameTable::kSlots - 1)) {
    const NameTable::Slot& slot = names.slots[at];
    if (slot.index < 0) return -1;
    // Equal words identify texts of up to seven bytes; longer ones are compared.
    if (slot.word == word.word && slot.isLong == word.isLong &&
        (!word.isLong || SameText(kFieldNameTexts[slot.index], text))) {
      return slot.index;
    }
  }
}

}  // namespace zeb
