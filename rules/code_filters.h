// Code -> the filters whose list holds the code, for the planned
// identification walk (see rules/walk.md), compactly: one entry per code
// (in a deque, so entries stay put for the index), the filter numbers of
// all codes in one array. Built in two passes over the same (code, filter)
// pairs, Count then Add, with Seal between, when the walk is planned; then
// only read, from any thread. The index keeps each code's range of filter
// numbers in its slot; codes are also numbered, in the order they were
// first counted. Used by the walk's plan and the walks that follow it only.
#ifndef ZEB_RULES_CODE_FILTERS_H_
#define ZEB_RULES_CODE_FILTERS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_index.h"

namespace zeb::walk {

class CodeFilters {
 public:
  void Count(std::string_view code);
  void Seal();
  // REQUIRES: the pair was counted before Seal.
  void Add(std::string_view code, uint32_t filter);

  size_t size() const { return entries_.size(); }  // the codes
  // Asks for the memory where Find of this code starts.
  void Prefetch(std::string_view code) const { index_.Prefetch(code); }

  // The filters of a code; empty for a code no filtered list holds.
  std::pair<const uint32_t*, const uint32_t*> Find(std::string_view code) const {
    const Range* range = index_.FindPayload(code);
    if (range == nullptr) return {nullptr, nullptr};
    const uint32_t* first = filters_.data() + range->first;
    return {first, first + range->count};
  }
  // The code's number, below size(); kNoCode for a code no filtered list
  // holds. REQUIRES: IndexNumbers was called.
  static constexpr uint32_t kNoCode = UINT32_MAX;
  uint32_t Number(std::string_view code) const {
    const uint32_t* number = numbers_.FindPayload(code);
    return number == nullptr ? kNoCode : *number;
  }
  // Once sealed, for a walk that asks for codes' numbers alone: an index
  // of those, in slots of sixteen bytes for a code of up to seven, a third
  // less room than the ranges' (so more of it stays in the cache).
  void IndexNumbers();

  // For a walk by bit sets of at most two words: each code's sets (the
  // filters it marks, the entries they reach) in its own slot, found with
  // the code in one lookup. sets: 2 * words words per code, by number.
  struct CodeSets {
    uint64_t marks[2];
    uint64_t reach[2];
  };
  void IndexSets(const std::vector<uint64_t>& sets, uint32_t words);
  const CodeSets* FindSets(std::string_view code) const { return sets_.FindPayload(code); }
  // The filters of each code by number: calls f(number, filter) for each pair.
  template <typename F>
  void ForEachPair(F&& f) const {
    for (size_t n = 0; n < entries_.size(); ++n) {
      const Entry& entry = entries_[n];
      for (uint32_t i = 0; i < entry.count; ++i) {
        f(static_cast<uint32_t>(n), filters_[entry.first + i]);
      }
    }
  }

 private:
  struct Entry {
    std::string code;
    uint32_t first;
    uint32_t count;
  };
  struct CodeOf {
    std::string_view operator()(const Entry& entry) const { return entry.code; }
  };
  struct Range {
    uint32_t first;
    uint32_t count;
  };

  std::deque<Entry> entries_;
  std::vector<uint32_t> filters_;
  TextIndex<Entry, CodeOf> counting_;                // over entries_, until Seal
  TextIndex<Entry, CodeOf, Range> index_;            // over entries_, from Seal on
  ShortTextIndex<Entry, CodeOf, uint32_t> numbers_;  // over entries_, once asked for
  ShortTextIndex<Entry, CodeOf, CodeSets> sets_;     // over entries_, once given
};

}  // namespace zeb::walk

#endif  // ZEB_RULES_CODE_FILTERS_H_
