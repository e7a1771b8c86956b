// Sorted lists of entry or group numbers, one per source (a filter, a
// field, a gate), all in one array: what each source of work reaches in
// the planned identification walk (see rules/walk.md). Built when the walk
// is planned, then only read, from any thread. Used by the walk's plan and
// the walks that follow it only.
#ifndef ZEB_RULES_ID_LISTS_H_
#define ZEB_RULES_ID_LISTS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeb::walk {

class IdLists {
 public:
  // Numbers must come in ascending order for each list; a repeat is dropped.
  void Add(size_t list, uint32_t id) {
    if (list >= building_.size()) building_.resize(list + 1);
    std::vector<uint32_t>& ids = building_[list];
    if (ids.empty() || ids.back() != id) ids.push_back(id);
  }
  // Once every number is added; `lists` lists in all, the missing ones empty.
  void Seal(size_t lists);

  // Asks for where begin(list) and end(list) are read.
  void Prefetch(size_t list) const { __builtin_prefetch(offsets_.data() + list); }
  const uint32_t* begin(size_t list) const { return ids_.data() + offsets_[list]; }
  const uint32_t* end(size_t list) const { return ids_.data() + offsets_[list + 1]; }
  bool empty(size_t list) const { return offsets_[list] == offsets_[list + 1]; }

  // Once sealed: the same lists as bit sets of `words` words each, list i
  // at words * i. REQUIRES: every number is below 64 * words.
  std::vector<uint64_t> Sets(uint32_t words) const;

 private:
  std::vector<std::vector<uint32_t>> building_;  // until Seal
  std::vector<uint32_t> offsets_;                // list i: ids_[offsets_[i], offsets_[i + 1])
  std::vector<uint32_t> ids_;
};

}  // namespace zeb::walk

#endif  // ZEB_RULES_ID_LISTS_H_
