/*
 * Holds the records of one output so that the other's can be paired with them by key. Add appends
 * a record's key text, value numbers and line, and chains records of one key in the order added;
 * Take hands out the head of a chain and moves the index slot on to the next. Every Add must come
 * before the first Take, which drops the chain ends that Add links to. CompactTextSet probes its
 * index the same way, without chains.
 */
#include "compare/held_records.h"

#include <algorithm>

namespace zeb {

void HeldRecords::EncodeKey(const GroupedRecord& record, std::string* key) {
  // The SpellId's length first, so that no text of either key can fake the
  // boundary between them.
  key->clear();
  size_t length = record.spellId.size();
  // Seven bits go in each byte, low bits first, with the high bit set while more follow: a length
  // of 5 is the byte 05, one of 200 the bytes C8 01.
  do {
    key->push_back(static_cast<char>((length & 0x7F) | (length > 0x7F ? 0x80 : 0)));
    length >>= 7;
  } while (length != 0);
  key->append(record.spellId).append(record.id);
}

std::string_view HeldRecords::KeyOf(uint32_t entry) const {
  const uint64_t at = entries_[entry].keyAt;
  return std::string_view(keys_).substr(at >> 16, at & 0xFFFF);
}

uint32_t HeldRecords::ValueNumber(const std::string& text) {
  if (const uint32_t* number = FindText(valueNumbers_, text)) return *number;
  const auto number = static_cast<uint32_t>(values_.size());
  values_.push_back(text);
  valueNumbers_.emplace(text, number);
  return number;
}

size_t HeldRecords::SlotOf(std::string_view key) const {
  // The size is a power of two, so the mask wraps the probe. The table must not be empty, and the
  // search ends because at least half the slots are free.
  const size_t mask = slots_.size() - 1;
  for (size_t slot = TextHash()(key) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0 || KeyOf(slots_[slot] - 1) == key) return slot;
  }
}

void HeldRecords::Grow() {
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  // Only the heads of chains stand in slots; later records of a key are reached through nextSame
  // and need no new place.
  for (uint32_t head : old) {
    if (head != 0) slots_[SlotOf(KeyOf(head - 1))] = head;
  }
}

void HeldRecords::Reserve(size_t records) {
  if (records <= entries_.size()) return;
  const double keyBytes =
      entries_.empty() ? 16.0 : static_cast<double>(keys_.size()) / entries_.size();
  keys_.reserve(static_cast<size_t>(keyBytes * records));
  entries_.reserve(records);
  taken_.reserve(records);
  // At least two slots a record, as Add demands: 3000 records take 1024 up to 8192, since 4096 is
  // still below 6000.
  size_t slots = slots_.empty() ? 1024 : slots_.size();
  while (slots < records * 2) slots *= 2;
  while (slots_.size() < slots) Grow();
}

void HeldRecords::Add(const GroupedRecord& record) {
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  EncodeKey(record, &scratch_);
  // A key longer than its field holds is cut there: such keys are not ids.
  if (scratch_.size() > 0xFFFF) scratch_.resize(0xFFFF);
  const auto number = static_cast<uint32_t>(entries_.size());
  Entry entry{};
  entry.keyAt = static_cast<uint64_t>(keys_.size()) << 16 | scratch_.size();
  for (size_t v = 0; v < kComparedValues; ++v) entry.values[v] = ValueNumber(record.values[v]);
  entry.line = record.line;
  keys_.append(scratch_);
  entries_.push_back(entry);
  taken_.push_back(false);
  const size_t slot = SlotOf(scratch_);
  if (slots_[slot] == 0) {
    slots_[slot] = number + 1;
    return;
  }
  // For records 0, 4 and 9 of one key the slot keeps 1, entry 0 gets nextSame 5, entry 4 gets 10,
  // and lastOfKey_[0] ends as 9, so adding never walks the chain.
  const uint32_t head = slots_[slot] - 1;
  auto last = lastOfKey_.find(head);
  const uint32_t tail = last == lastOfKey_.end() ? head : last->second;
  entries_[tail].nextSame = number + 1;
  lastOfKey_[head] = number;
}

bool HeldRecords::Take(const GroupedRecord& record, GroupedRecord* held) {
  if (slots_.empty()) return false;
  if (!lastOfKey_.empty()) lastOfKey_.clear();  // adding is over
  EncodeKey(record, &scratch_);
  if (scratch_.size() > 0xFFFF) scratch_.resize(0xFFFF);
  const size_t slot = SlotOf(scratch_);
  if (slots_[slot] == 0) return false;
  const uint32_t head = slots_[slot] - 1;
  // The last record of a chain stays in its slot once taken: emptying the slot would cut off keys
  // that were probed past it.
  if (taken_[head]) return false;
  taken_[head] = true;
  if (entries_[head].nextSame != 0) slots_[slot] = entries_[head].nextSame;
  Fill(head, held);
  return true;
}

void HeldRecords::Fill(uint32_t entry, GroupedRecord* record) const {
  std::string_view key = KeyOf(entry);
  size_t length = 0;
  size_t at = 0;
  for (int shift = 0; at < key.size(); shift += 7) {
    const auto byte = static_cast<unsigned char>(key[at++]);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  key.remove_prefix(at);
  // A key cut by Add may hold fewer bytes than its SpellId's length says.
  length = std::min(length, key.size());
  record->spellId.assign(key.substr(0, length));
  record->id.assign(key.substr(length));
  for (size_t v = 0; v < kComparedValues; ++v)
    record->values[v] = values_[entries_[entry].values[v]];
  record->line = entries_[entry].line;
}

size_t CompactTextSet::SlotOf(std::string_view text) const {
  const size_t mask = slots_.size() - 1;
  for (size_t slot = TextHash()(text) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0 || At(slots_[slot]) == text) return slot;
  }
}

bool CompactTextSet::Insert(std::string_view text) {
  text = text.substr(0, 0xFFFF);
  if ((size_ + 1) * 2 > slots_.size()) {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    for (uint64_t entry : old) {
      if (entry != 0) slots_[SlotOf(At(entry))] = entry;
    }
  }
  const size_t slot = SlotOf(text);
  if (slots_[slot] != 0) return false;
  // The 1 added keeps an empty text at offset 0 apart from a free slot.
  slots_[slot] = (static_cast<uint64_t>(texts_.size()) << 16 | text.size()) + 1;
  texts_.append(text);
  ++size_;
  return true;
}

}  // namespace zeb
