// Loading the first bytes of a short text as one word, without a call to
// memcpy for the variable length: codes and field names are a few bytes long
// and are loaded millions of times.
#ifndef ZEB_BASE_SHORT_TEXT_H_
#define ZEB_BASE_SHORT_TEXT_H_

#include <cstdint>
#include <cstring>
#include <string_view>

namespace zeb {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the shifts below place bytes little-endian");

// The first min(size, 8) bytes of text, the first byte the lowest, the rest
// zero.
inline uint64_t LoadFirstBytes(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t word = 0;
  if (n >= 8) {
    std::memcpy(&word, p, 8);
  } else if (n >= 4) {
    // Two overlapping loads, the second shifted to where its bytes belong.
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    word = low | static_cast<uint64_t>(high) << (8 * (n - 4));
  } else if (n > 0) {
    word = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) |
           static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << (8 * (n / 2)) |
           static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << (8 * (n - 1));
  }
  return word;
}

// The bytes of a word (read first byte lowest) below 0x20, quotes and
// backslashes, the bytes a JSON text cannot hold as they are: the top bit
// of each such byte set. Subtracting one from each byte (or 0x20) borrows
// into the top bit of a byte that was zero (or below 0x20); a borrow only
// ever runs on from such a byte into the bytes above it, so the mask is
// empty exactly when there is none, and its lowest bit marks the first.
inline uint64_t JsonSpecialBytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTops = 0x8080808080808080ull;
  auto zeros = [](uint64_t x) { return (x - kOnes) & ~x & kTops; };
  const uint64_t below20 = (word - kOnes * 0x20) & ~word & kTops;
  return below20 | zeros(word ^ (kOnes * '"')) | zeros(word ^ (kOnes * '\\'));
}
inline bool HasJsonSpecialByte(uint64_t word) { return JsonSpecialBytes(word) != 0; }

// Whether two texts hold the same bytes, compared a word at a time inline:
// the texts are names and codes of a few bytes, too short for a call.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  size_t n = a.size();
  for (; n >= 8; n -= 8, p += 8, q += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, q, 8);
    if (x != y) return false;
  }
  return LoadFirstBytes(std::string_view(p, n)) == LoadFirstBytes(std::string_view(q, n));
}

// A text's first eight bytes as one word. A text of up to seven bytes is
// held whole: its bytes, zero-padded, and its length in the top byte, so
// that the word identifies it exactly. A longer text is told apart by a
// flag in its slot and compared in full.
struct TextWord {
  uint64_t word;
  bool isLong;  // eight bytes or more

  // Inlined wherever it is asked for: every lookup of a code or a name starts here.
  [[gnu::always_inline]] static TextWord Of(std::string_view text) {
    const uint64_t word = LoadFirstBytes(text);
    if (text.size() >= 8) return {word, true};
    return {word | static_cast<uint64_t>(text.size()) << 56, false};
  }

  uint64_t Hash(std::string_view text) const {
    uint64_t h = word * 0x9E3779B97F4A7C15ull;
    if (isLong) {
      uint64_t tail;
      std::memcpy(&tail, text.data() + text.size() - 8, 8);
      h ^= (tail + text.size()) * 0xC2B2AE3D27D4EB4Full;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
  }
};

}  // namespace zeb

#endif  // ZEB_BASE_SHORT_TEXT_H_
