// A lookup index over texts stored elsewhere: open addressing, linear
// probing, a power-of-two table at most half full. Codes are short, so a
// slot keeps a text of up to seven bytes whole, with its length, in one
// word: such a text is matched without touching its storage, and hashing it
// costs a few multiplications. The grouping hot path asks the
// reference lists whether they hold a code hundreds of times per episode;
// the node-based hash maps that own the lists' contents are several times
// slower at that. Built while a table loads, then only read (from any
// thread). The indexed elements must not move while indexed.
#ifndef ZEB_BASE_TEXT_INDEX_H_
#define ZEB_BASE_TEXT_INDEX_H_

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/short_text.h"

namespace zeb {

// No payload: a slot holds the word and the element alone.
struct NoPayload {};

// KeyOf: std::string_view operator()(const Element&), the element's text.
// Payload: a small value kept in the element's slot, read without touching
// the element (ValueList keeps its codes' values there). A slot is sixteen
// bytes, four to a cache line, for a payload of up to four bytes: it holds
// the element's number in an array beside the slots rather than its
// address, and a lookup of a short text for its payload reads the slot
// alone. Without a payload the slot holds the element's address.
template <typename Element, typename KeyOf, typename Payload = NoPayload>
class TextIndex {
 public:
  static_assert(alignof(Element) >= 2, "the low bit of an element's address is a flag");

  // REQUIRES: no indexed element has the same text; element stays put while indexed.
  void Insert(const Element* element, Payload payload = Payload()) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    if constexpr (!kByAddress) elements_.push_back(element);
    ++size_;
    Place(KeyOf()(*element), RefOf(element, size_), payload);
  }

  // nullptr when no indexed element has this text.
  const Element* Find(std::string_view text) const {
    const Slot* slot = FindSlot(text);
    return slot ? ElementOf(slot->ref) : nullptr;
  }
  // The payload of the element with this text, or nullptr; valid until the
  // next Insert or Clear.
  const Payload* FindPayload(std::string_view text) const {
    const Slot* slot = FindSlot(text);
    return slot ? &slot->payload : nullptr;
  }
  Payload* FindPayload(std::string_view text) {
    const Slot* slot = FindSlot(text);
    return slot ? &const_cast<Slot*>(slot)->payload : nullptr;
  }
  bool Contains(std::string_view text) const { return FindSlot(text) != nullptr; }
  // Asks for the slot where a lookup of this text starts, so that the
  // lookups of many texts wait for their slots together rather than in turn.
  void Prefetch(std::string_view text) const {
    if (size_ == 0) return;
    __builtin_prefetch(&slots_[TextWord::Of(text).Hash(text) & (slots_.size() - 1)]);
  }

  size_t size() const { return size_; }
  void Clear() {
    slots_.clear();
    elements_.clear();
    size_ = 0;
  }

 private:
  static constexpr bool kByAddress = std::is_empty_v<Payload>;
  // ref: 0 for an empty slot; else the element's address, or its number in
  // elements_ + 1, with kLong set for a text of eight bytes or more.
  using Ref = std::conditional_t<kByAddress, uintptr_t, uint32_t>;
  static constexpr Ref kLong = kByAddress ? Ref{1} : Ref{1} << 31;

  struct Slot {
    uint64_t word;
    Ref ref;
    [[no_unique_address]] Payload payload;
  };

  // number: the element's number in elements_ + 1.
  static Ref RefOf(const Element* element, size_t number) {
    if constexpr (kByAddress) {
      return reinterpret_cast<uintptr_t>(element);
    } else {
      return static_cast<Ref>(number);
    }
  }
  const Element* ElementOf(Ref ref) const {
    if constexpr (kByAddress) {
      return reinterpret_cast<const Element*>(ref & ~kLong);
    } else {
      return elements_[(ref & ~kLong) - 1];
    }
  }

  const Slot* FindSlot(std::string_view text) const {
    if (size_ == 0) return nullptr;
    const TextWord key = TextWord::Of(text);
    const Ref flag = key.isLong ? kLong : 0;
    const size_t mask = slots_.size() - 1;
    for (size_t i = key.Hash(text) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.ref == 0) return nullptr;
      if (slot.word == key.word && (slot.ref & kLong) == flag) {
        if (!key.isLong || SameText(KeyOf()(*ElementOf(slot.ref)), text)) return &slot;
      }
    }
  }

  // ref without kLong, which Place adds for a long text.
  void Place(std::string_view text, Ref ref, const Payload& payload) {
    const TextWord key = TextWord::Of(text);
    const size_t mask = slots_.size() - 1;
    size_t i = key.Hash(text) & mask;
    while (slots_[i].ref != 0) i = (i + 1) & mask;
    slots_[i] = Slot{key.word, ref | (key.isLong ? kLong : 0), payload};
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot());
    for (const Slot& slot : old) {
      if (slot.ref != 0) Place(KeyOf()(*ElementOf(slot.ref)), slot.ref & ~kLong, slot.payload);
    }
  }

  std::vector<Slot> slots_;
  std::vector<const Element*> elements_;  // with a payload: by number, in insertion order
  size_t size_ = 0;
};

// A TextIndex for lookups of codes alone, never of their elements: the
// validation lists, asked whether they hold a code, and the coded lists,
// asked for a code's value. A text of up to seven bytes is its word
// (TextWord) and is kept as that word alone, with its payload: a slot of
// eight bytes without a payload, eight to a cache line, sixteen with one of
// up to eight bytes; a match is one comparison. A longer text goes to a
// TextIndex over the elements. Built while a table loads, then only read
// (from any thread).
template <typename Element, typename KeyOf, typename Payload = NoPayload>
class ShortTextIndex {
 public:
  // REQUIRES: no element inserted has the same text; element stays put while indexed.
  void Insert(const Element* element, Payload payload = Payload()) {
    const std::string_view text = KeyOf()(*element);
    if (text.size() >= 8) {
      long_.Insert(element, payload);
      return;
    }
    if ((shortCount_ + 1) * 2 > slots_.size()) Grow();
    Place(Slot{TextWord::Of(text).word, payload});
    ++shortCount_;
  }

  bool Contains(std::string_view text) const {
    if (text.size() >= 8) return FindLong(text) != nullptr;
    return FindShort(text) != nullptr;
  }
  // The payload of the element with this text, or nullptr; valid until the
  // next Insert or Clear.
  const Payload* FindPayload(std::string_view text) const {
    if (text.size() >= 8) return FindLong(text);
    const Slot* slot = FindShort(text);
    return slot ? &slot->payload : nullptr;
  }
  Payload* FindPayload(std::string_view text) {
    return const_cast<Payload*>(static_cast<const ShortTextIndex&>(*this).FindPayload(text));
  }

  size_t size() const { return shortCount_ + long_.size(); }
  void Clear() {
    slots_.clear();
    shortCount_ = 0;
    long_.Clear();
  }

 private:
  // No short text has this word: the top byte of a short text's word is its length.
  static constexpr uint64_t kEmpty = ~uint64_t{0};

  struct Slot {
    uint64_t word;  // kEmpty: an empty slot
    [[no_unique_address]] Payload payload;
  };

  // Where a word's probe starts: the top bits of one multiplication, which
  // every byte of the word reaches, so that the lookup's load waits on one
  // multiply rather than a chain of them.
  size_t HomeOf(uint64_t word) const { return (word * 0x9E3779B97F4A7C15ull) >> shift_; }

  // Out of line, so that the lookup of a short text stays small enough to
  // be inlined where it is asked for.
  [[gnu::noinline]] const Payload* FindLong(std::string_view text) const {
    return long_.FindPayload(text);
  }

  // REQUIRES: text is shorter than eight bytes.
  const Slot* FindShort(std::string_view text) const {
    if (shortCount_ == 0) return nullptr;
    const uint64_t word = TextWord::Of(text).word;
    const size_t mask = slots_.size() - 1;
    for (size_t i = HomeOf(word);; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.word == word) return &slot;
      if (slot.word == kEmpty) return nullptr;
    }
  }

  void Place(const Slot& placed) {
    const size_t mask = slots_.size() - 1;
    size_t i = HomeOf(placed.word);
    while (slots_[i].word != kEmpty) i = (i + 1) & mask;
    slots_[i] = placed;
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{kEmpty, Payload()});
    shift_ = 64 - __builtin_ctzll(slots_.size());
    for (const Slot& slot : old) {
      if (slot.word != kEmpty) Place(slot);
    }
  }

  std::vector<Slot> slots_;  // the short texts
  size_t shortCount_ = 0;
  int shift_ = 64;                           // 64 - log2 of the slots' count
  TextIndex<Element, KeyOf, Payload> long_;  // the texts of eight bytes or more
};

}  // namespace zeb

#endif  // ZEB_BASE_TEXT_INDEX_H_
