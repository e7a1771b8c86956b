// A small map from byte texts to values, for the fields of one record.
// Lookups go through an open-addressing hash table (linear probing, at most
// half full) whose slots keep a key of up to seven bytes whole in one word,
// so most probes compare one number. Iteration is in bytewise key order
// (bytes compared as unsigned values, a prefix first), sorted when it starts.
// Entries live in a few blocks owned by the map and never move, so, as with
// std::map, a reference to an entry stays valid while other entries are
// added, and when the map itself is moved; erase and clear end it. Each
// block carries the hash table for all entries so far: a record's dozen
// fields cost one allocation. A key is a view: of the known text for a key
// known by number, otherwise of a copy the map keeps with its entries (in
// the arena, or on the heap without one). One thread at a time.
//
// An iterator from find may be dereferenced and compared, not advanced; one
// from begin walks the sorted order until the map next changes.
#ifndef ZEB_BASE_TEXT_MAP_H_
#define ZEB_BASE_TEXT_MAP_H_

#include <algorithm>
#include <array>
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

#include "base/arena.h"
#include "base/short_text.h"

namespace zeb {

// A word as if read most significant byte first (the byte order is
// little-endian: base/short_text.h asserts it).
inline uint64_t MostSignificantFirst(uint64_t word) { return __builtin_bswap64(word); }
inline uint32_t MostSignificantFirst(uint32_t word) { return __builtin_bswap32(word); }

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

// No key is known by number.
struct NoKnownKeys {
  static constexpr size_t kCount = 0;
  static int IndexOf(const TextWord&, std::string_view) { return -1; }
  static std::string_view TextAt(size_t) { return {}; }
  static TextWord WordAt(size_t) { return {0, false}; }
  static uint32_t HashAt(size_t) { return 0; }
};

// kFirstBlock: the entries the first allocation has room for.
// Known: keys known by number (kCount of them; IndexOf gives a key's number
// or -1, from its TextWord and text; TextAt the key of a number, WordAt and
// HashAt its TextWord and hash), whose entries are also found and made by
// number, without hashing.
template <typename Value, uint32_t kFirstBlock = 16, typename Known = NoKnownKeys>
class TextMap {
 public:
  using key_type = std::string_view;
  using mapped_type = Value;
  using value_type = std::pair<const std::string_view, Value>;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;

  template <bool kConst>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TextMap::value_type;
    using difference_type = ptrdiff_t;
    using reference = std::conditional_t<kConst, const value_type&, value_type&>;
    using pointer = std::conditional_t<kConst, const value_type*, value_type*>;

    Iterator() = default;
    // An iterator converts to a const_iterator.
    template <bool kOther, typename = std::enable_if_t<kConst && !kOther>>
    Iterator(const Iterator<kOther>& other)
        : entry_(other.entry_), at_(other.at_), last_(other.last_) {}

    reference operator*() const { return *entry_; }
    pointer operator->() const { return entry_; }
    Iterator& operator++() {
      ++at_;
      entry_ = at_ == last_ ? nullptr : *at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.entry_ == b.entry_; }
    friend bool operator!=(const Iterator& a, const Iterator& b) { return a.entry_ != b.entry_; }

   private:
    friend class TextMap;
    template <bool>
    friend class Iterator;
    explicit Iterator(value_type* entry) : entry_(entry) {}
    Iterator(value_type* const* at, value_type* const* last)
        : entry_(at == last ? nullptr : *at), at_(at), last_(last) {}

    value_type* entry_ = nullptr;  // null: the end
    value_type* const* at_ = nullptr;
    value_type* const* last_ = nullptr;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  TextMap() = default;
  // Blocks come from the arena, and go with it (a copy of the map uses the heap).
  explicit TextMap(Arena* arena) : arena_(arena) {}
  // As with std::map, the first of two entries with the same key is kept.
  TextMap(std::initializer_list<value_type> entries) {
    for (const value_type& entry : entries) {
      if (Find(entry.first) == nullptr) Insert(entry.first, entry.second);
    }
  }
  TextMap(const TextMap& other) { CopyFrom(other); }
  TextMap(TextMap&& other) noexcept { Swap(other); }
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
  ~TextMap() { FreeEntries(); }

  iterator begin() {
    const std::vector<value_type*>& sorted = Sorted();
    return iterator(sorted.data(), sorted.data() + sorted.size());
  }
  iterator end() { return iterator(); }
  const_iterator begin() const {
    const std::vector<value_type*>& sorted = Sorted();
    return const_iterator(sorted.data(), sorted.data() + sorted.size());
  }
  const_iterator end() const { return const_iterator(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  iterator find(std::string_view key) { return iterator(Find(key)); }
  const_iterator find(std::string_view key) const { return const_iterator(Find(key)); }
  size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }

  // Get-or-create: an absent key is inserted with an empty value.
  Value& operator[](std::string_view key) {
    const Probe at = Search(key);
    if (at.entry != nullptr) return at.entry->second;
    return Insert(at, key, Fresh())->second;
  }

  // The value set to value, the key inserted first when absent.
  template <typename V>
  Value& Assign(std::string_view key, V&& value) {
    const Probe at = Search(key);
    if (at.entry != nullptr) return at.entry->second = std::forward<V>(value);
    return Insert(at, key, std::forward<V>(value))->second;
  }

  // The entry of the key numbered index, or null.
  value_type* FindKnown(size_t index) const {
    return (present_ >> index & 1) != 0 ? known_[index] : nullptr;
  }
  Value& GetOrCreateKnown(size_t index) {
    if (value_type* entry = FindKnown(index)) return entry->second;
    return InsertKnown(index, Fresh())->second;
  }
  template <typename V>
  Value& AssignKnown(size_t index, V&& value) {
    if (value_type* entry = FindKnown(index)) return entry->second = std::forward<V>(value);
    return InsertKnown(index, std::forward<V>(value))->second;
  }

  size_t erase(std::string_view key) {
    value_type* gone = Find(key);
    if (gone == nullptr) return 0;
    // The entry leaves the table; it is destroyed, and its storage freed,
    // with the map's blocks. The table is rebuilt from the entries that
    // stay: erasing is rare.
    std::vector<value_type*> kept;
    kept.reserve(size_ - 1);
    for (uint32_t i = 0; i <= mask_; ++i) {
      value_type* entry = table_[i].Entry();
      if (entry != nullptr && entry != gone) kept.push_back(entry);
    }
    for (size_t index = 0; index < Known::kCount; ++index) {
      if (FindKnown(index) == gone) present_ &= ~(KnownBits{1} << index);
    }
    for (uint32_t i = 0; i <= mask_; ++i) table_[i] = Slot{0, 0};
    for (value_type* entry : kept) Place(entry);
    --size_;
    sortedStale_ = true;
    return 1;
  }

  void clear() { Release(); }

  friend bool operator==(const TextMap& a, const TextMap& b) {
    if (a.size() != b.size()) return false;
    for (uint32_t i = 0; a.table_ != nullptr && i <= a.mask_; ++i) {
      const value_type* entry = a.table_[i].Entry();
      if (entry == nullptr) continue;
      const value_type* other = b.Find(entry->first);
      if (other == nullptr || !(other->second == entry->second)) return false;
    }
    return true;
  }
  friend bool operator!=(const TextMap& a, const TextMap& b) { return !(a == b); }

 private:
  // An empty value; one that takes an arena allocator (a list) takes the map's.
  Value Fresh() const {
    if constexpr (std::is_constructible_v<Value, ArenaAllocator<char>>) {
      return Value(ArenaAllocator<char>(arena_));
    } else {
      return Value();
    }
  }

  using KnownBits = std::conditional_t<(Known::kCount > 32), uint64_t, uint32_t>;
  static_assert(Known::kCount <= 64, "a bit for each known key");

  void SetKnown(size_t index, value_type* entry) {
    known_[index] = entry;
    present_ |= KnownBits{1} << index;
  }

  // A hash table slot: the key's TextWord, and the entry's address with
  // the low bit set for a long key (whose word could equal a short one's);
  // 0: empty.
  struct Slot {
    uint64_t word;
    uintptr_t entry;
    value_type* Entry() const { return reinterpret_cast<value_type*>(entry & ~uintptr_t{1}); }
  };
  static_assert(alignof(value_type) >= 2, "the low bit of an entry's address is a flag");
  // Entries are carved from blocks of growing size, newest first. A block's
  // entries follow its header, then the table of twice as many slots that
  // serves while it is the newest.
  struct alignas(value_type) alignas(Slot) Block {
    Block* next;
    uint32_t capacity;
    uint32_t used;
    value_type* Entries() { return reinterpret_cast<value_type*>(this + 1); }
    Slot* Table() { return reinterpret_cast<Slot*>(Entries() + capacity); }
  };

  // Where a key is: its entry, or the empty slot that ends its probe (when
  // the table exists).
  struct Probe {
    value_type* entry;
    uint32_t slot;
    TextWord word;
    uint32_t hash;
  };

  Probe Search(std::string_view key) const {
    const TextWord word = TextWord::Of(key);
    const uint32_t hash = static_cast<uint32_t>(word.Hash(key));
    if (table_ == nullptr) return {nullptr, 0, word, hash};
    const uintptr_t flag = word.isLong ? 1 : 0;
    for (uint32_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = table_[i];
      if (slot.entry == 0) return {nullptr, i, word, hash};
      if (slot.word == word.word && (slot.entry & 1) == flag) {
        value_type* entry = slot.Entry();
        // A long key's first eight bytes are the word's.
        if (!word.isLong || SameText(entry->first, key)) {
          return {entry, i, word, hash};
        }
      }
    }
  }

  value_type* Find(std::string_view key) const {
    if (size_ == 0) return nullptr;
    return Search(key).entry;
  }

  template <typename V>
  value_type* Insert(std::string_view key, V&& value) {
    return Insert(Search(key), key, std::forward<V>(value));
  }

  // REQUIRES: at is the Search for key, which found no entry.
  template <typename V>
  value_type* Insert(Probe at, std::string_view key, V&& value) {
    const bool grow = blocks_ == nullptr || blocks_->used == blocks_->capacity;
    if (grow) Grow();
    const int index = Known::IndexOf(at.word, key);
    const std::string_view stored =
        index >= 0 ? Known::TextAt(static_cast<size_t>(index)) : CopyKey(key);
    value_type* entry = new (blocks_->Entries() + blocks_->used)
        value_type(std::piecewise_construct, std::forward_as_tuple(stored),
                   std::forward_as_tuple(std::forward<V>(value)));
    ++blocks_->used;
    if (grow) {
      Place(entry, at.word, at.hash);
    } else {
      table_[at.slot] = SlotFor(entry, at.word);
    }
    if constexpr (Known::kCount > 0) {
      if (index >= 0) SetKnown(static_cast<size_t>(index), entry);
    }
    ++size_;
    sortedStale_ = true;
    return entry;
  }

  // The key numbered index, absent (every known key present is in known_),
  // placed by its word and hash worked out beforehand.
  template <typename V>
  value_type* InsertKnown(size_t index, V&& value) {
    const TextWord word = Known::WordAt(index);
    const uint32_t hash = Known::HashAt(index);
    if (blocks_ == nullptr || blocks_->used == blocks_->capacity) Grow();
    value_type* entry = new (blocks_->Entries() + blocks_->used)
        value_type(std::piecewise_construct, std::forward_as_tuple(Known::TextAt(index)),
                   std::forward_as_tuple(std::forward<V>(value)));
    ++blocks_->used;
    Place(entry, word, hash);
    SetKnown(index, entry);
    ++size_;
    sortedStale_ = true;
    return entry;
  }

  // The map's own copy of a key that is not known by number: in the arena,
  // or on the heap after a link to the copy made before it.
  struct KeyCopy {
    KeyCopy* next;
    char* Bytes() { return reinterpret_cast<char*>(this + 1); }
  };
  std::string_view CopyKey(std::string_view key) {
    char* bytes;
    if (arena_ != nullptr) {
      bytes = static_cast<char*>(arena_->Allocate(key.size(), 1));
    } else {
      KeyCopy* copy = static_cast<KeyCopy*>(::operator new(sizeof(KeyCopy) + key.size()));
      copy->next = keys_;
      keys_ = copy;
      bytes = copy->Bytes();
    }
    if (!key.empty()) std::memcpy(bytes, key.data(), key.size());
    return std::string_view(bytes, key.size());
  }

  // A new block with room for twice as many entries as the last, and its
  // table holding every entry so far.
  void Grow() {
    const uint32_t capacity = blocks_ == nullptr ? kFirstBlock : blocks_->capacity * 2;
    // A power of two at least twice the entries there will be once this
    // block is full, so that the table stays at most half full.
    uint32_t slots = 16;
    while (slots < 2 * (size_ + capacity)) slots *= 2;
    const size_t bytes = sizeof(Block) + capacity * sizeof(value_type) + slots * sizeof(Slot);
    void* memory =
        arena_ != nullptr ? arena_->Allocate(bytes, alignof(Block)) : ::operator new(bytes);
    Block* block = static_cast<Block*>(memory);
    block->next = blocks_;
    block->capacity = capacity;
    block->used = 0;
    Slot* table = block->Table();
    std::memset(static_cast<void*>(table), 0, slots * sizeof(Slot));  // every slot empty
    Slot* old = table_;
    const uint32_t oldSlots = old == nullptr ? 0 : mask_ + 1;
    blocks_ = block;
    table_ = table;
    mask_ = slots - 1;
    for (uint32_t i = 0; i < oldSlots; ++i) {
      if (old[i].entry != 0) Place(old[i].Entry());
    }
  }

  void Place(value_type* entry) {
    const TextWord word = TextWord::Of(entry->first);
    Place(entry, word, static_cast<uint32_t>(word.Hash(entry->first)));
  }
  void Place(value_type* entry, const TextWord& word, uint32_t hash) {
    uint32_t i = hash & mask_;
    while (table_[i].entry != 0) i = (i + 1) & mask_;
    table_[i] = SlotFor(entry, word);
  }
  static Slot SlotFor(value_type* entry, const TextWord& word) {
    return Slot{word.word, reinterpret_cast<uintptr_t>(entry) | (word.isLong ? 1 : 0)};
  }

  // A cache, so also made for a const map.
  const std::vector<value_type*>& Sorted() const {
    if (sortedStale_) {
      sorted_.clear();
      for (uint32_t i = 0; table_ != nullptr && i <= mask_; ++i) {
        if (table_[i].entry != 0) sorted_.push_back(table_[i].Entry());
      }
      std::sort(sorted_.begin(), sorted_.end(), [](const value_type* a, const value_type* b) {
        return CompareText(a->first, b->first) < 0;
      });
      sortedStale_ = false;
    }
    return sorted_;
  }

  void CopyFrom(const TextMap& other) {
    for (uint32_t i = 0; other.table_ != nullptr && i <= other.mask_; ++i) {
      if (const value_type* entry = other.table_[i].Entry()) Insert(entry->first, entry->second);
    }
  }

  // Every entry ever inserted, erased ones too, block by block, and the keys
  // copied to the heap.
  void FreeEntries() {
    while (blocks_ != nullptr) {
      Block* next = blocks_->next;
      value_type* entries = blocks_->Entries();
      for (uint32_t i = 0; i < blocks_->used; ++i) entries[i].~value_type();
      if (arena_ == nullptr) ::operator delete(blocks_);
      blocks_ = next;
    }
    while (keys_ != nullptr) {
      KeyCopy* next = keys_->next;
      ::operator delete(keys_);
      keys_ = next;
    }
  }

  void Release() {
    FreeEntries();
    table_ = nullptr;
    mask_ = 0;
    size_ = 0;
    present_ = 0;
    sorted_.clear();
    sortedStale_ = false;
  }

  void Swap(TextMap& other) noexcept {
    std::swap(arena_, other.arena_);
    std::swap(blocks_, other.blocks_);
    std::swap(keys_, other.keys_);
    std::swap(table_, other.table_);
    std::swap(mask_, other.mask_);
    std::swap(size_, other.size_);
    // Only the entries present in either map hold a value.
    for (KnownBits both = present_ | other.present_; both != 0; both &= both - 1) {
      const size_t index = static_cast<size_t>(__builtin_ctzll(both));
      std::swap(known_[index], other.known_[index]);
    }
    std::swap(present_, other.present_);
    sorted_.swap(other.sorted_);
    std::swap(sortedStale_, other.sortedStale_);
  }

  Arena* arena_ = nullptr;   // where blocks come from; null: the heap
  Block* blocks_ = nullptr;  // owns every entry's storage
  KeyCopy* keys_ = nullptr;  // the keys copied to the heap
  Slot* table_ = nullptr;    // in the newest block
  uint32_t mask_ = 0;        // table size - 1
  uint32_t size_ = 0;
  // The entries of the known keys, by number: known_[i] holds a value only
  // while bit i of present_ is set, so a new map clears one word, not the
  // whole array.
  std::array<value_type*, Known::kCount> known_;
  KnownBits present_ = 0;
  mutable std::vector<value_type*> sorted_;  // the entries in key order, for iteration
  mutable bool sortedStale_ = false;
};

}  // namespace zeb

#endif  // ZEB_BASE_TEXT_MAP_H_
