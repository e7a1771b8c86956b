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
// short, and room for them up front saves the regrowths.
inline TextList& OpenListField(FieldRecord& record, std::string_view name, int number,
                               size_t room) {
  TextList& list = number >= 0 ? record.GetOrCreateListField(FieldName(number))
                               : record.GetOrCreateListField(name);
  if (list.capacity() - list.size() < room) list.reserve(list.size() + room);
  return list;
}

class PlainRequestReader {
 public:
  // REQUIRES: text holds length bytes and no zero byte, and a zero byte
  // after them (which ends every scan, as no byte a scan looks for is
  // zero); parsed and spell are as constructed. The texts of the records
  // are copies: text need only live through Read.
  PlainRequestReader(const char* text, size_t length, ParsedRequest& parsed, SpellRecord& spell)
      : p_(text), end_(text + length), parsed_(parsed), spell_(spell) {}

  // True when the request was read; false when declined, with parsed and
  // spell holding whatever was read before.
  bool Read() {
    SkipSpace();
    if (*p_ != '{' || !Members([this](std::string_view name) { return RootMember(name); })) {
      return false;
    }
    SkipSpace();
    return p_ == end_;
  }

 private:
  // Lists of codes are read this many at a time, so that their list is
  // made with room for them all.
  static constexpr size_t kBatch = 16;

  void SkipSpace() {
    while (static_cast<unsigned char>(*p_) <= ' ' &&
           (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
      ++p_;
    }
  }

  // A text at p_ (its opening quote), into *text; false to decline.
  bool ReadText(std::string_view* text) {
    if (*p_ != '"') return false;
    const char* const first = ++p_;
    // A block at a time while one lies before the end (names and codes are
    // shorter: one step), then byte by byte; the closing zero stops a text
    // never closed.
    for (;;) {
      if (end_ - p_ < kBlock) {
        while (!JsonNeedsEscape(static_cast<unsigned char>(*p_))) ++p_;
        break;
      }
      const unsigned special = SpecialBytes(p_);
      if (special == 0) {
        p_ += kBlock;
        continue;
      }
      p_ += __builtin_ctz(special);
      break;
    }
    if (*p_ != '"') return false;
    *text = std::string_view(first, static_cast<size_t>(p_ - first));
    ++p_;
    return true;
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

  // An object's members, at its opening brace: member(name) reads each
  // value, at its first byte. False to decline.
  template <typename Member>
  bool Members(Member&& member) {
    ++p_;
    SkipSpace();
    if (*p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      std::string_view name;
      if (!ReadText(&name)) return false;
      SkipSpace();
      if (*p_ != ':') return false;
      ++p_;
      SkipSpace();
      if (!member(name)) return false;
      SkipSpace();
      if (*p_ == ',') {
        ++p_;
        SkipSpace();
      } else if (*p_ == '}') {
        ++p_;
        return true;
      } else {
        return false;
      }
    }
  }

  // An array's elements, at its opening bracket: element() reads each, at
  // its first byte. False to decline.
  template <typename Element>
  bool Elements(Element&& element) {
    ++p_;
    SkipSpace();
    if (*p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!element()) return false;
      SkipSpace();
      if (*p_ == ',') {
        ++p_;
        SkipSpace();
      } else if (*p_ == ']') {
        ++p_;
        return true;
      } else {
        return false;
      }
    }
  }

  // The first of repeated root members counts; the others, and members of
  // other names, carry nothing ("MaxErrors" has no effect: every error is
  // listed).
  bool RootMember(std::string_view name) {
    if (name == "Group" && !parsed_.hasGroup) {
      std::string_view group;
      if (!ReadText(&group)) return false;
      parsed_.hasGroup = true;
      parsed_.groupIsText = true;
      parsed_.group.assign(group);
      return true;
    }
    if (name == "Spell" && !seenSpell_) {
      seenSpell_ = true;
      return *p_ == '{' && Members([this](std::string_view field) { return SpellMember(field); });
    }
    if (name == "ExtraSpellItems" && !seenExtraSpell_) {
      seenExtraSpell_ = true;
      parsed_.hasExtraSpellItems = true;
      return Names(parsed_.extraSpellItems);
    }
    if (name == "ExtraEpisodeItems" && !seenExtraEpisode_) {
      seenExtraEpisode_ = true;
      parsed_.hasExtraEpisodeItems = true;
      return Names(parsed_.extraEpisodeItems);
    }
    std::string_view ignored;
    return ReadText(&ignored);
  }

  // An array of texts into names.
  bool Names(std::vector<std::string>& names) {
    return *p_ == '[' && Elements([this, &names] {
             std::string_view name;
             if (!ReadText(&name)) return false;
             names.emplace_back(name);
             return true;
           });
  }

  bool SpellMember(std::string_view name) {
    if (name.substr(0, kEpisodesPrefix.size()) != kEpisodesPrefix) return Field(spell_, name);
    if (*p_ == '"') {
      std::string_view ignored;  // a text stands for no episode
      return ReadText(&ignored);
    }
    // An element that is a text still stands for an episode, so that the
    // response keeps one episode per element; it holds nothing.
    return *p_ == '[' && Elements([this] {
             EpisodeRecord& episode = spell_.AddEpisode();
             if (*p_ != '{') {
               std::string_view ignored;
               return ReadText(&ignored);
             }
             return Members([this, &episode](std::string_view field) { return Field(episode, field); });
           });
  }

  // A field of record: a text, or a list of texts, created by its first
  // text (an empty array creates none).
  bool Field(FieldRecord& record, std::string_view name) {
    const int number = FieldNameIndex(name);
    if (*p_ == '"') {
      std::string_view value;
      if (!ReadText(&value)) return false;
      if (number >= 0) {
        record.SetField(FieldName(number), value);
      } else {
        record.SetField(name, value);
      }
      return true;
    }
    return *p_ == '[' && List(record, name, number);
  }

  // The list field name (numbered number) of record, at the array's
  // opening bracket.
  bool List(FieldRecord& record, std::string_view name, int number) {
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
    if (!Elements([&] {
          if (count == kBatch) flush();
          std::string_view code;
          if (!ReadText(&code)) return false;
          codes[count++] = {code.data(), code.size()};
          return true;
        })) {
      return false;
    }
    if (count > 0) flush();
    return true;
  }

  const char* p_;
  const char* const end_;
  ParsedRequest& parsed_;
  SpellRecord& spell_;
  bool seenSpell_ = false;
  bool seenExtraSpell_ = false;
  bool seenExtraEpisode_ = false;
};

}  // namespace zeb

#endif  // ZEB_PLUGIN_PLAIN_REQUEST_READER_H_
