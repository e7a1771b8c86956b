// Reads a request of the shape hosts nearly always send straight into its
// records, in one pass and without parse events: a root object whose
// members are texts, the spell an object of texts, lists of texts and
// arrays of episodes, each episode an object of texts and lists of texts,
// with or without white space between them. It declines everything else
// (escapes, control characters in texts, numbers, true, false, null, an
// object or array where it expects a text or a list, anything malformed),
// and the caller reads the request again with RapidJSON. What it accepts,
// RapidJSON accepts, and reading it either way leaves the same records.
// Lives on the stack of one call.
#ifndef ZEB_PLUGIN_PLAIN_REQUEST_READER_H_
#define ZEB_PLUGIN_PLAIN_REQUEST_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <string_view>

#include "base/short_text.h"
#include "plugin/request_handler.h"
#include "records/field_names.h"
#include "records/field_record.h"

namespace zeb {

// The spell's members whose names start with this hold its episodes.
inline constexpr std::string_view kEpisodesPrefix = "Episodes";

// The list field name of record (number: its FieldNameIndex), created empty
// when absent, with room for at least room more texts: lists of codes are
// short, and room for them up front saves the regrowths. A list that
// outgrows it at least doubles: its storage is in the request's arena,
// which keeps every block it gave until the request ends, so growing by
// `room` at a time would hold memory growing with the square of a long
// list's length.
inline TextList& OpenListField(FieldRecord& record, std::string_view name, int number,
                               size_t room) {
  TextList& list = number >= 0 ? record.GetOrCreateListField(FieldName(number))
                               : record.GetOrCreateListField(name);
  if (list.capacity() - list.size() < room) {
    list.reserve(std::max(list.size() + room, 2 * list.capacity()));
  }
  return list;
}

class PlainRequestReader {
 public:
  // REQUIRES: text holds length bytes and no zero byte, and a zero byte
  // after them (which ends every scan, as no byte a scan looks for is
  // zero); parsed and spell are as constructed. The texts of the records
  // are copies: text need only live through Read.
  PlainRequestReader(const char* text, size_t length, ParsedRequest& parsed, SpellRecord& spell)
      : text_(text), end_(text + length), parsed_(parsed), spell_(spell) {}

  // True when the request was read; false when declined, with parsed and
  // spell holding whatever was read before.
  bool Read() {
    const char* p = SkipSpace(text_);
    if (*p != '{') return false;
    p = Members(p, [this](const char* at, std::string_view name) { return RootMember(at, name); });
    return p != nullptr && SkipSpace(p) == end_;
  }

 private:
  // Every step takes the position it reads at and gives the one after what
  // it read, or null to decline, so that the position stays in a register
  // through the whole request.

  // Lists of codes are read this many at a time, so that their list is
  // made with room for them all.
  static constexpr size_t kBatch = 16;

  static const char* SkipSpace(const char* p) {
    while (static_cast<unsigned char>(*p) <= ' ' &&
           (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
      ++p;
    }
    return p;
  }

  // A text at p (its opening quote), into *text.
  const char* ReadText(const char* p, std::string_view* text) const {
    if (*p != '"') return nullptr;
    const char* const first = ++p;
    // A block at a time while one lies before the end (names and codes are
    // shorter: one step), then byte by byte; the closing zero stops a text
    // never closed.
    for (;;) {
      if (end_ - p < kBlock) {
        while (!JsonNeedsEscape(static_cast<unsigned char>(*p))) ++p;
        break;
      }
      const unsigned special = SpecialBytes(p);
      if (special == 0) {
        p += kBlock;
        continue;
      }
      p += __builtin_ctz(special);
      break;
    }
    if (*p != '"') return nullptr;
    *text = std::string_view(first, static_cast<size_t>(p - first));
    return p + 1;
  }

  // The bytes at p of a quote, a backslash or a control character, one bit
  // each, the first byte lowest.
#if defined(__SSE2__)
  static constexpr ptrdiff_t kBlock = 16;
  static unsigned SpecialBytes(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quotes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslashes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(quotes, _mm_or_si128(backslashes, controls))));
  }
#else
  // Only the lowest bit is exact (see JsonSpecialBytes), the one looked at.
  static constexpr ptrdiff_t kBlock = 8;
  static unsigned SpecialBytes(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint64_t special = JsonSpecialBytes(word);
    return special == 0 ? 0 : 1u << (__builtin_ctzll(special) / 8);
  }
#endif
  static bool JsonNeedsEscape(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

  // An object's members, at its opening brace: member(at, name) reads each
  // value, at its first byte.
  template <typename Member>
  const char* Members(const char* p, Member&& member) {
    return Items(p, '}', [this, &member](const char* at) -> const char* {
      std::string_view name;
      at = ReadText(at, &name);
      if (at == nullptr) return nullptr;
      at = SkipSpace(at);
      return *at == ':' ? member(SkipSpace(at + 1), name) : nullptr;
    });
  }

  // An array's elements, at its opening bracket: element(at) reads each, at
  // its first byte.
  template <typename Element>
  const char* Elements(const char* p, Element&& element) {
    return Items(p, ']', element);
  }

  // The items of an object or array, at its opening bracket, up to close,
  // item(at) reading each at its first byte.
  template <typename Item>
  static const char* Items(const char* p, char close, Item&& item) {
    p = SkipSpace(p + 1);
    if (*p == close) return p + 1;
    for (;;) {
      p = item(p);
      if (p == nullptr) return nullptr;
      p = SkipSpace(p);
      if (*p == close) return p + 1;
      if (*p != ',') return nullptr;
      p = SkipSpace(p + 1);
    }
  }

  // A text, skipped.
  const char* SkipText(const char* p) const {
    std::string_view ignored;
    return ReadText(p, &ignored);
  }

  // The first of repeated root members counts; the others, and members of
  // other names, carry nothing ("MaxErrors" has no effect: every error is
  // listed).
  const char* RootMember(const char* p, std::string_view name) {
    if (name == "Group" && !parsed_.hasGroup) {
      std::string_view group;
      p = ReadText(p, &group);
      if (p == nullptr) return nullptr;
      parsed_.hasGroup = true;
      parsed_.groupIsText = true;
      parsed_.group.assign(group);
      return p;
    }
    if (name == "Spell" && !seenSpell_) {
      seenSpell_ = true;
      if (*p != '{') return nullptr;
      return Members(
          p, [this](const char* at, std::string_view field) { return SpellMember(at, field); });
    }
    if (name == "ExtraSpellItems" && !seenExtraSpell_) {
      seenExtraSpell_ = true;
      parsed_.hasExtraSpellItems = true;
      return Names(p, parsed_.extraSpellItems);
    }
    if (name == "ExtraEpisodeItems" && !seenExtraEpisode_) {
      seenExtraEpisode_ = true;
      parsed_.hasExtraEpisodeItems = true;
      return Names(p, parsed_.extraEpisodeItems);
    }
    return SkipText(p);
  }

  // An array of texts into names.
  const char* Names(const char* p, std::vector<std::string>& names) {
    if (*p != '[') return nullptr;
    return Elements(p, [this, &names](const char* at) {
      std::string_view name;
      at = ReadText(at, &name);
      if (at != nullptr) names.emplace_back(name);
      return at;
    });
  }

  const char* SpellMember(const char* p, std::string_view name) {
    if (name.substr(0, kEpisodesPrefix.size()) != kEpisodesPrefix) return Field(p, spell_, name);
    if (*p == '"') return SkipText(p);  // a text stands for no episode
    if (*p != '[') return nullptr;
    // An element that is a text still stands for an episode, so that the
    // response keeps one episode per element; it holds nothing.
    return Elements(p, [this](const char* at) {
      EpisodeRecord& episode = spell_.AddEpisode();
      if (*at != '{') return SkipText(at);
      return Members(at, [this, &episode](const char* value, std::string_view field) {
        return Field(value, episode, field);
      });
    });
  }

  // A field of record: a text, or a list of texts, created by its first
  // text (an empty array creates none).
  const char* Field(const char* p, FieldRecord& record, std::string_view name) {
    const int number = FieldNameIndex(name);
    if (*p == '"') {
      std::string_view value;
      p = ReadText(p, &value);
      if (p == nullptr) return nullptr;
      if (number >= 0) {
        record.SetField(FieldName(number), value);
      } else {
        record.SetField(name, value);
      }
      return p;
    }
    if (*p != '[') return nullptr;
    return List(p, record, name, number);
  }

  // The list field name (numbered number) of record, at the array's
  // opening bracket.
  const char* List(const char* p, FieldRecord& record, std::string_view name, int number) {
    // Left uninitialised: only the codes read are looked at.
    struct Code {
      const char* data;
      size_t size;
    };
    Code codes[kBatch];
    size_t count = 0;
    auto flush = [&] {
      TextList& list = OpenListField(record, name, number, count);
      for (size_t i = 0; i < count; ++i) list.emplace_back(codes[i].data, codes[i].size);
      count = 0;
    };
    p = Elements(p, [&](const char* at) {
      if (count == kBatch) flush();
      std::string_view code;
      at = ReadText(at, &code);
      if (at != nullptr) codes[count++] = {code.data(), code.size()};
      return at;
    });
    if (p != nullptr && count > 0) flush();
    return p;
  }

  const char* const text_;
  const char* const end_;
  ParsedRequest& parsed_;
  SpellRecord& spell_;
  bool seenSpell_ = false;
  bool seenExtraSpell_ = false;
  bool seenExtraEpisode_ = false;
};

}  // namespace zeb

#endif  // ZEB_PLUGIN_PLAIN_REQUEST_READER_H_
