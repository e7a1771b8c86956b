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
#include <vector>

#include "base/short_text.h"

namespace zeb {

// No payload: a slot holds the word and the element alone.
struct NoPayload {};

// KeyOf: std::string_view operator()(const Element&), the element's text.
// Payload: a small value kept in the element's slot, read without touching
// the element (ValueList keeps its codes' values there).
template <typename Element, typename KeyOf, typename Payload = NoPayload>
class TextIndex {
 public:
  static_assert(alignof(Element) >= 2, "the low bit of an element's address is a flag");

  // REQUIRES: no indexed element has the same text; element stays put while indexed.
  void Insert(const Element* element, Payload payload = Payload()) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    Place(element, payload);
    ++size_;
  }

  // nullptr when no indexed element has this text.
  const Element* Find(std::string_view text) const {
    const Slot* slot = FindSlot(text);
    return slot ? slot->Indexed() : nullptr;
  }
  // The payload of the element with this text, or nullptr; valid until the
  // next Insert or Clear.
  const Payload* FindPayload(std::string_view text) const { return FindSlot(text); }
  Payload* FindPayload(std::string_view text) { return const_cast<Slot*>(FindSlot(text)); }

  void Clear() {
    slots_.clear();
    size_ = 0;
  }

 private:
  // Derived from the payload, so that no payload takes no room.
  struct Slot : Payload {
    uint64_t word;
    uintptr_t element;  // the element's address, its low bit set for a long text; 0: empty
    const Element* Indexed() const {
      return reinterpret_cast<const Element*>(element & ~uintptr_t{1});
    }
  };

  const Slot* FindSlot(std::string_view text) const {
    if (size_ == 0) return nullptr;
    const TextWord key = TextWord::Of(text);
    const uintptr_t flag = key.isLong ? 1 : 0;
    const size_t mask = slots_.size() - 1;
    for (size_t i = key.Hash(text) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.element == 0) return nullptr;
      if (slot.word == key.word && (slot.element & 1) == flag) {
        if (!key.isLong || SameText(KeyOf()(*slot.Indexed()), text)) return &slot;
      }
    }
  }

  void Place(const Element* element, const Payload& payload) {
    const std::string_view text = KeyOf()(*element);
    const TextWord key = TextWord::Of(text);
    const size_t mask = slots_.size() - 1;
    size_t i = key.Hash(text) & mask;
    while (slots_[i].element != 0) i = (i + 1) & mask;
    Slot& slot = slots_[i];
    static_cast<Payload&>(slot) = payload;
    slot.word = key.word;
    slot.element = reinterpret_cast<uintptr_t>(element) | (key.isLong ? 1 : 0);
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot());
    for (const Slot& slot : old) {
      if (slot.element != 0) Place(slot.Indexed(), slot);
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace zeb

#endif  // ZEB_BASE_TEXT_INDEX_H_
