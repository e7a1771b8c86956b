// Where an episode's fields are, by field slot (RuleClause::dataItemSlot),
// for the many rule evaluations of one identification walk: each field is
// looked up in the record once rather than once per clause. Lives on the
// stack of one walk, for one episode, on one thread.
//
// The record's entries never move (TextMap), so a remembered pointer stays
// right while values change; a field that appears is noticed by the record
// sizes, which forgets everything remembered, an absence included.
// Rules never erase fields.
#ifndef ZEB_RULES_FIELD_LOOKUP_CACHE_H_
#define ZEB_RULES_FIELD_LOOKUP_CACHE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "records/field_record.h"

namespace zeb {

class FieldLookupCache {
 public:
  static constexpr uint32_t kSlots = 64;  // slots beyond are looked up directly

  explicit FieldLookupCache(const EpisodeRecord& episode) : episode_(episode) {}
  FieldLookupCache(const FieldLookupCache&) = delete;
  FieldLookupCache& operator=(const FieldLookupCache&) = delete;

  // The same as episode.FindField(name) and episode.FindListField(name);
  // name must be the field name the loader gave this slot.
  const std::string* FindField(uint32_t slot, std::string_view name) {
    if (slot >= kSlots) return episode_.FindField(name);
    Entry& entry = Current(slot);
    if (!(entry.known & kText)) {
      entry.text = episode_.FindField(name);
      entry.known |= kText;
    }
    return entry.text;
  }
  const TextList* FindListField(uint32_t slot, std::string_view name) {
    if (slot >= kSlots) return episode_.FindListField(name);
    Entry& entry = Current(slot);
    if (!(entry.known & kList)) {
      entry.list = episode_.FindListField(name);
      entry.known |= kList;
    }
    return entry.list;
  }

 private:
  static constexpr uint8_t kText = 1;
  static constexpr uint8_t kList = 2;

  struct Entry {
    uint32_t generation = 0;  // the entry holds something only in the current one
    uint8_t known = 0;        // kText, kList: which of the two is looked up
    const std::string* text = nullptr;
    const TextList* list = nullptr;
  };

  Entry& Current(uint32_t slot) {
    if (episode_.fields.size() != fieldCount_ || episode_.listFields.size() != listCount_) {
      fieldCount_ = episode_.fields.size();
      listCount_ = episode_.listFields.size();
      ++generation_;
    }
    Entry& entry = entries_[slot];
    if (entry.generation != generation_) {
      entry.generation = generation_;
      entry.known = 0;
    }
    return entry;
  }

  const EpisodeRecord& episode_;
  // Starts out of step with any record, so the first access starts generation 1.
  size_t fieldCount_ = SIZE_MAX;
  size_t listCount_ = SIZE_MAX;
  uint32_t generation_ = 0;
  Entry entries_[kSlots];
};

}  // namespace zeb

#endif  // ZEB_RULES_FIELD_LOOKUP_CACHE_H_
