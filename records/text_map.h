// A small ordered map from byte texts to values, for the fields of one
// record: keys in bytewise order (bytes compared as unsigned values, a prefix
// first), found by binary search over a sorted array of entry pointers, each
// with its key's first bytes as a number so that most steps compare numbers.
// Entries live in a few blocks owned by the map and never move, so, as with
// std::map, a reference to an entry stays valid while other entries are
// added, and when the map itself is moved; erase and clear end it. A record
// holds a dozen fields or so: this costs a few allocations per record where
// a node-based map costs one per field. One thread at a time.
#ifndef ZEB_RECORDS_TEXT_MAP_H_
#define ZEB_RECORDS_TEXT_MAP_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/short_text.h"

namespace zeb {

// A word as if read most significant byte first.
inline uint64_t MostSignificantFirst(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap64(word);
#else
  return word;
#endif
}
inline uint32_t MostSignificantFirst(uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap32(word);
#else
  return word;
#endif
}

// Bytewise order: <0, 0 or >0. Keys are short, so words of eight and four
// bytes are compared inline rather than through a call to memcmp; a word
// read most significant byte first orders as its bytes do.
inline int CompareText(std::string_view a, std::string_view b) {
  const char* p = a.data();
  const char* q = b.data();
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (; n >= 8; n -= 8, p += 8, q += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, q, 8);
    if (x != y) return MostSignificantFirst(x) < MostSignificantFirst(y) ? -1 : 1;
  }
  if (n >= 4) {
    uint32_t x;
    uint32_t y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, q, 4);
    if (x != y) return MostSignificantFirst(x) < MostSignificantFirst(y) ? -1 : 1;
    n -= 4;
    p += 4;
    q += 4;
  }
  for (; n > 0; --n, ++p, ++q) {
    if (*p != *q) return static_cast<unsigned char>(*p) < static_cast<unsigned char>(*q) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

template <typename Value>
class TextMap {
 public:
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = std::pair<const std::string, Value>;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;

 private:
  // An entry of the sorted index: the entry, and its key's first eight bytes
  // as a number (zero-padded), which orders as the keys do wherever two
  // numbers differ; equal numbers leave the order to the whole keys.
  struct Slot {
    uint64_t prefix;
    value_type* entry;
  };

 public:
  template <bool kConst>
  class Iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = TextMap::value_type;
    using difference_type = ptrdiff_t;
    using reference = std::conditional_t<kConst, const value_type&, value_type&>;
    using pointer = std::conditional_t<kConst, const value_type*, value_type*>;

    Iterator() = default;
    // An iterator converts to a const_iterator.
    template <bool kOther, typename = std::enable_if_t<kConst && !kOther>>
    Iterator(const Iterator<kOther>& other) : at_(other.at_) {}

    reference operator*() const { return *at_->entry; }
    pointer operator->() const { return at_->entry; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    Iterator& operator--() {
      --at_;
      return *this;
    }
    Iterator operator--(int) {
      Iterator before = *this;
      --at_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
    friend bool operator!=(const Iterator& a, const Iterator& b) { return a.at_ != b.at_; }

   private:
    friend class TextMap;
    template <bool>
    friend class Iterator;
    explicit Iterator(const Slot* at) : at_(at) {}
    const Slot* at_ = nullptr;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  TextMap() = default;
  // As with std::map, the first of two entries with the same key is kept.
  TextMap(std::initializer_list<value_type> entries) {
    for (const value_type& entry : entries) {
      const Position at = Search(entry.first);
      if (!at.found) InsertAt(at.index, entry.first, entry.second);
    }
  }
  TextMap(const TextMap& other) { CopyFrom(other); }
  TextMap(TextMap&& other) noexcept : index_(std::move(other.index_)), blocks_(other.blocks_) {
    other.index_.clear();
    other.blocks_ = nullptr;
  }
  TextMap& operator=(const TextMap& other) {
    if (this != &other) {
      TextMap copy(other);
      Swap(copy);
    }
    return *this;
  }
  TextMap& operator=(TextMap&& other) noexcept {
    if (this != &other) {
      TextMap taken(std::move(other));
      Swap(taken);
    }
    return *this;
  }
  TextMap& operator=(std::initializer_list<value_type> entries) {
    TextMap fresh(entries);
    Swap(fresh);
    return *this;
  }
  ~TextMap() { Release(); }

  iterator begin() { return iterator(index_.data()); }
  iterator end() { return iterator(index_.data() + index_.size()); }
  const_iterator begin() const { return const_iterator(index_.data()); }
  const_iterator end() const { return const_iterator(index_.data() + index_.size()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }

  iterator find(std::string_view key) {
    const Position at = Search(key);
    return at.found ? iterator(index_.data() + at.index) : end();
  }
  const_iterator find(std::string_view key) const {
    const Position at = Search(key);
    return at.found ? const_iterator(index_.data() + at.index) : end();
  }
  size_t count(std::string_view key) const { return Search(key).found ? 1 : 0; }

  // Get-or-create: an absent key is inserted with an empty value.
  Value& operator[](std::string_view key) {
    const Position at = Search(key);
    if (at.found) return index_[at.index].entry->second;
    return InsertAt(at.index, key, Value())->second;
  }

  // The value set to value, the key inserted first when absent.
  template <typename V>
  Value& Assign(std::string_view key, V&& value) {
    const Position at = Search(key);
    if (at.found) return index_[at.index].entry->second = std::forward<V>(value);
    return InsertAt(at.index, key, std::forward<V>(value))->second;
  }

  size_t erase(std::string_view key) {
    const Position at = Search(key);
    if (!at.found) return 0;
    // The slot is not reused; its block goes with the map.
    index_[at.index].entry->~value_type();
    index_.erase(index_.begin() + static_cast<difference_type>(at.index));
    return 1;
  }

  void clear() { Release(); }

  friend bool operator==(const TextMap& a, const TextMap& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.index_.size(); ++i) {
      if (a.index_[i].entry->first != b.index_[i].entry->first ||
          !(a.index_[i].entry->second == b.index_[i].entry->second)) {
        return false;
      }
    }
    return true;
  }
  friend bool operator!=(const TextMap& a, const TextMap& b) { return !(a == b); }

 private:
  // Entries are carved from blocks of growing size, newest first; a block's
  // slots follow its header.
  struct alignas(value_type) Block {
    Block* next;
    uint32_t capacity;
    uint32_t used;
    value_type* Slots() { return reinterpret_cast<value_type*>(this + 1); }
  };
  static constexpr uint32_t kFirstBlock = 16;  // a record's usual fields in one block

  struct Position {
    size_t index;  // where the key is, or where it would be inserted
    bool found;
  };

  static uint64_t PrefixOf(std::string_view key) {
    return MostSignificantFirst(LoadFirstBytes(key));
  }

  Position Search(std::string_view key) const {
    const uint64_t prefix = PrefixOf(key);
    size_t low = 0;
    size_t high = index_.size();
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      const Slot& slot = index_[middle];
      const int order = slot.prefix < prefix   ? -1
                        : slot.prefix > prefix ? 1
                                               : CompareText(slot.entry->first, key);
      if (order < 0) {
        low = middle + 1;
      } else if (order > 0) {
        high = middle;
      } else {
        return {middle, true};
      }
    }
    return {low, false};
  }

  void* NewSlot() {
    if (blocks_ == nullptr || blocks_->used == blocks_->capacity) {
      const uint32_t capacity = blocks_ == nullptr ? kFirstBlock : blocks_->capacity * 2;
      void* memory = ::operator new(sizeof(Block) + capacity * sizeof(value_type));
      Block* block = static_cast<Block*>(memory);
      block->next = blocks_;
      block->capacity = capacity;
      block->used = 0;
      blocks_ = block;
    }
    return blocks_->Slots() + blocks_->used;
  }

  template <typename V>
  value_type* InsertAt(size_t at, std::string_view key, V&& value) {
    if (index_.size() == index_.capacity())
      index_.reserve(index_.empty() ? kFirstBlock : index_.size() * 2);
    void* slot = NewSlot();
    value_type* entry = new (slot) value_type(std::piecewise_construct, std::forward_as_tuple(key),
                                              std::forward_as_tuple(std::forward<V>(value)));
    ++blocks_->used;
    // Cannot throw: the room was reserved above.
    index_.insert(index_.begin() + static_cast<difference_type>(at), Slot{PrefixOf(key), entry});
    return entry;
  }

  void CopyFrom(const TextMap& other) {
    index_.reserve(other.size());
    for (const Slot& slot : other.index_)
      InsertAt(index_.size(), slot.entry->first, slot.entry->second);
  }

  void Release() {
    for (const Slot& slot : index_) slot.entry->~value_type();
    index_.clear();
    while (blocks_ != nullptr) {
      Block* next = blocks_->next;
      ::operator delete(blocks_);
      blocks_ = next;
    }
  }

  void Swap(TextMap& other) noexcept {
    index_.swap(other.index_);
    std::swap(blocks_, other.blocks_);
  }

  std::vector<Slot> index_;  // sorted bytewise by key
  Block* blocks_ = nullptr;         // owns every entry's storage
};

}  // namespace zeb

#endif  // ZEB_RECORDS_TEXT_MAP_H_
