// A set of distinct values for the scans of one clause: the first few live
// in a fixed array on the stack, and only a set that outgrows it moves to a
// hash set on the heap. Local to one evaluation; not shared.
#ifndef ZEB_BASE_SMALL_DISTINCT_SET_H_
#define ZEB_BASE_SMALL_DISTINCT_SET_H_

#include <array>
#include <cstddef>
#include <optional>
#include <unordered_set>

namespace zeb {

template <typename T, size_t kInline>
class SmallDistinctSet {
 public:
  // True when the value was not in the set yet.
  bool Insert(const T& value) {
    if (overflow_) return overflow_->insert(value).second;
    for (size_t i = 0; i < size_; ++i) {
      if (inline_[i] == value) return false;
    }
    if (size_ < kInline) {
      inline_[size_++] = value;
      return true;
    }
    overflow_.emplace(inline_.begin(), inline_.end());
    return overflow_->insert(value).second;
  }

  size_t size() const { return overflow_ ? overflow_->size() : size_; }

  void Clear() {
    size_ = 0;
    overflow_.reset();
  }

 private:
  std::array<T, kInline> inline_{};
  size_t size_ = 0;  // used entries of inline_ while there is no overflow_
  std::optional<std::unordered_set<T>> overflow_;
};

}  // namespace zeb

#endif  // ZEB_BASE_SMALL_DISTINCT_SET_H_
