/*
 * Gathers the filter numbers of each code into one shared array: the counts fix where each code's
 * range starts, and later calls fill the ranges or index the same entries by code.
 */
#include "rules/code_filters.h"

namespace zeb::walk {

void CodeFilters::Count(std::string_view code) {
  const Entry* found = counting_.Find(code);
  if (found == nullptr) {
    entries_.push_back({std::string(code), 0, 0});
    found = &entries_.back();
    counting_.Insert(found);
  }
  // The index keys on the code alone, so count may change in place.
  ++const_cast<Entry*>(found)->count;
}

void CodeFilters::Seal() {
  uint32_t next = 0;
  for (Entry& entry : entries_) {
    entry.first = next;
    next += entry.count;
    index_.Insert(&entry, Range{entry.first, entry.count});
    // The index has its copy of the range, so count restarts at 0 as Add's write position. Counts
    // of 2 and 3 give ranges starting at 0 and 2.
    entry.count = 0;
  }
  counting_.Clear();
  filters_.resize(next);
}

void CodeFilters::Add(std::string_view code, uint32_t filter) {
  Entry* entry = const_cast<Entry*>(index_.Find(code));
  filters_[entry->first + entry->count++] = filter;
}

void CodeFilters::IndexNumbers() {
  uint32_t number = 0;
  for (const Entry& entry : entries_) numbers_.Insert(&entry, number++);
}

void CodeFilters::IndexSets(const std::vector<uint64_t>& sets, uint32_t words) {
  for (size_t n = 0; n < entries_.size(); ++n) {
    CodeSets code{};
    for (uint32_t w = 0; w < words; ++w) {
      code.marks[w] = sets[n * 2 * words + w];
      code.reach[w] = sets[n * 2 * words + words + w];
    }
    sets_.Insert(&entries_[n], code);
  }
}

}  // namespace zeb::walk
