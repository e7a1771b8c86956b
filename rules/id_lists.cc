/*
 * Flattens the lists gathered by Add into one array with offsets, then on request expands that
 * array into fixed-width bit sets.
 */
#include "rules/id_lists.h"

namespace zeb::walk {

void IdLists::Seal(size_t lists) {
  building_.resize(lists);
  // Lists {3, 7}, {} and {9} give ids_ 3 7 9 and offsets_ 0 2 2 3: the leading 0 starts list 0,
  // and an empty list repeats an offset.
  offsets_.assign(1, 0);
  size_t total = 0;
  for (const std::vector<uint32_t>& ids : building_) total += ids.size();
  ids_.reserve(total);
  for (const std::vector<uint32_t>& ids : building_) {
    ids_.insert(ids_.end(), ids.begin(), ids.end());
    offsets_.push_back(static_cast<uint32_t>(ids_.size()));
  }
  building_.clear();
  building_.shrink_to_fit();
}

std::vector<uint64_t> IdLists::Sets(uint32_t words) const {
  std::vector<uint64_t> sets(words * (offsets_.size() - 1), 0);
  for (size_t list = 0; list + 1 < offsets_.size(); ++list) {
    uint64_t* set = sets.data() + words * list;
    for (const uint32_t* id = begin(list); id != end(list); ++id) {
      // Number 70 sets bit 6 of the list's word 1, so words must be at least 2 for it.
      set[*id / 64] |= uint64_t{1} << (*id % 64);
    }
  }
  return sets;
}

}  // namespace zeb::walk
