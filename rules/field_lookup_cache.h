// Where an episode's fields are, by field slot (RuleClause::dataItemSlot),
// for the many rule evaluations of one identification walk: each field is
// looked up in the record once rather than once per clause. Fields with a
// FieldName number are found by it and never come here. Lives on the stack
// of one walk, for one episode, on one thread.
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
    Refresh();
    const uint64_t bit = uint64_t{1} << slot;
    if (!(textKnown_ & bit)) {
      entries_[slot].text = episode_.FindField(name);
      textKnown_ |= bit;
    }
    return entries_[slot].text;
  }
  const TextList* FindListField(uint32_t slot, std::string_view name) {
    if (slot >= kSlots) return episode_.FindListField(name);
    Refresh();
    const uint64_t bit = uint64_t{1} << slot;
    if (!(listKnown_ & bit)) {
      entries_[slot].list = episode_.FindListField(name);
      listKnown_ |= bit;
    }
    return entries_[slot].list;
  }

 private:
  // Written before it is read: a slot's bit says that its half holds a result.
  struct Entry {
    const std::string* text;
    const TextList* list;
  };

  void Refresh() {
    if (episode_.fields.size() != fieldCount_ || episode_.listFields.size() != listCount_) {
      fieldCount_ = episode_.fields.size();
      listCount_ = episode_.listFields.size();
      textKnown_ = 0;
      listKnown_ = 0;
    }
  }

  const EpisodeRecord& episode_;
  size_t fieldCount_ = 0;
  size_t listCount_ = 0;
  uint64_t textKnown_ = 0;  // bit s: entries_[s].text is looked up
  uint64_t listKnown_ = 0;  // bit s: entries_[s].list is looked up
  Entry entries_[kSlots];
};

}  // namespace zeb

#endif  // ZEB_RULES_FIELD_LOOKUP_CACHE_H_
