// The records of one output held in memory for a join, compactly: the
// keys' texts in one buffer, the values as numbers of texts kept once each
// (an output repeats a few hundred codes millions of times), and an
// open-addressing index by keys. About 70 bytes a record (and the join's
// set of SpellIds, about 15 more). One thread.
#ifndef ZEB_COMPARE_HELD_RECORDS_H_
#define ZEB_COMPARE_HELD_RECORDS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_hash.h"
#include "compare/grouped_records.h"

namespace zeb {

class HeldRecords {
 public:
  void Add(const GroupedRecord& record);
  size_t size() const { return entries_.size(); }
  // Room for about this many records in all, so that the store does not
  // double (and copy) itself as it fills.
  void Reserve(size_t records);

  // The earliest record held with the keys of record that is not taken
  // yet, now taken, into *held; false when there is none.
  bool Take(const GroupedRecord& record, GroupedRecord* held);

  // Each record never taken, in the order added.
  template <typename Visit>
  void ForEachUntaken(Visit visit) const {
    GroupedRecord record;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
      if (taken_[i]) continue;
      Fill(i, &record);
      visit(record);
    }
  }

 private:
  struct Entry {
    uint64_t keyAt;  // keys_ offset << 16 | length
    std::array<uint32_t, kComparedValues> values;
    uint32_t nextSame;  // the next record of these keys + 1, or 0
    int64_t line;
  };
  static void EncodeKey(const GroupedRecord& record, std::string* key);
  std::string_view KeyOf(uint32_t entry) const;
  uint32_t ValueNumber(const std::string& text);
  void Fill(uint32_t entry, GroupedRecord* record) const;
  // The slot of key: the one holding a record of it, or the empty one it
  // would go in.
  size_t SlotOf(std::string_view key) const;
  void Grow();

  std::string keys_;
  std::vector<Entry> entries_;
  std::vector<bool> taken_;
  std::vector<uint32_t> slots_;  // the first record of a key still to take + 1, or 0
  // While adding: the last record of a key that stands more than once.
  boost::unordered_map<uint32_t, uint32_t> lastOfKey_;
  TextHashMap<uint32_t> valueNumbers_;
  std::vector<std::string> values_;
  std::string scratch_;
};

// A set of texts kept compactly (the SpellIds a join has compared): their
// bytes in one buffer and an open-addressing index. One thread.
class CompactTextSet {
 public:
  // True when text was not in the set (it is now). A text is taken up to
  // its first 65,535 bytes.
  bool Insert(std::string_view text);

 private:
  std::string_view At(uint64_t slot) const {
    return std::string_view(texts_).substr((slot - 1) >> 16, (slot - 1) & 0xFFFF);
  }
  size_t SlotOf(std::string_view text) const;

  std::string texts_;
  std::vector<uint64_t> slots_;  // (offset << 16 | length) + 1, or 0
  size_t size_ = 0;
};

}  // namespace zeb

#endif  // ZEB_COMPARE_HELD_RECORDS_H_
