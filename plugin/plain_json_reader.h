// A reader for the JSON that requests are nearly always made of: objects,
// arrays and texts without escapes, with or without white space between
// them. It hands the same events to a RapidJSON-style handler as RapidJSON's
// reader would, texts pointing into the request itself, and declines
// everything else (escapes, control characters in texts, numbers, true,
// false, null, nesting past kMaxDepth, anything malformed, or a handler
// that stops), so that the caller reads the request again with RapidJSON.
// Whatever it accepts, RapidJSON accepts the same way.
#ifndef ZEB_PLUGIN_PLAIN_JSON_READER_H_
#define ZEB_PLUGIN_PLAIN_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/short_text.h"


namespace zeb {

enum class PlainJsonResult { Read, Declined };

class PlainJsonReader {
 public:
  static constexpr int kMaxDepth = 32;

  static bool IsSpecial(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

  // text holds length bytes and no zero byte, and a zero byte after them
  // (which ends every scan, as no byte it looks for is zero).
  template <typename Handler>
  static PlainJsonResult Read(const char* text, size_t length, Handler& handler) {
    const char* p = text;
    const char* const end = text + length;
    bool isObject[kMaxDepth];
    uint32_t counts[kMaxDepth];
    int depth = 0;

    auto skipSpace = [&p] {
      while (static_cast<unsigned char>(*p) <= ' ' &&
             (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
        ++p;
      }
    };
    // A text at p (its opening quote); false to decline.
    auto readText = [&p, end](const char** start, uint32_t* size) {
      ++p;
      const char* first = p;
      // Eight bytes at a time while they lie before the end, then byte by
      // byte to the first quote, backslash or control character; the
      // closing zero stops a text never closed.
      for (;;) {
        if (end - p >= 8) {
          uint64_t word;
          std::memcpy(&word, p, 8);
          const uint64_t special = JsonSpecialBytes(word);
          if (special == 0) {
            p += 8;
            continue;
          }
          p += __builtin_ctzll(special) / 8;
        } else {
          while (!IsSpecial(static_cast<unsigned char>(*p))) ++p;
        }
        if (*p == '"') break;
        return false;
      }
      *start = first;
      *size = static_cast<uint32_t>(p - first);
      ++p;
      return true;
    };
    // A member's key and colon, at p after white space; false to decline.
    auto key = [&]() {
      if (p == end || *p != '"') return false;
      const char* start;
      uint32_t size;
      if (!readText(&start, &size) || !handler.Key(start, size, false)) return false;
      skipSpace();
      if (p == end || *p != ':') return false;
      ++p;
      return true;
    };

    skipSpace();
    for (;;) {
      // A value.
      skipSpace();
      if (p == end) return PlainJsonResult::Declined;
      bool opened = false;
      if (*p == '{' || *p == '[') {
        if (depth == kMaxDepth) return PlainJsonResult::Declined;
        const bool object = *p == '{';
        if (!(object ? handler.StartObject() : handler.StartArray())) {
          return PlainJsonResult::Declined;
        }
        ++p;
        isObject[depth] = object;
        counts[depth] = 0;
        ++depth;
        skipSpace();
        if (p != end && *p == (object ? '}' : ']')) {
          ++p;
          --depth;
          if (!(object ? handler.EndObject(0) : handler.EndArray(0))) {
            return PlainJsonResult::Declined;
          }
        } else {
          opened = true;
          if (object && !key()) return PlainJsonResult::Declined;
        }
      } else if (*p == '"') {
        const char* start;
        uint32_t size;
        if (!readText(&start, &size) || !handler.String(start, size, false)) {
          return PlainJsonResult::Declined;
        }
      } else {
        return PlainJsonResult::Declined;
      }
      if (opened) continue;  // the container's first value follows

      // After a value: the next one, or the end of containers, or of the text.
      for (;;) {
        skipSpace();
        if (depth == 0) return p == end ? PlainJsonResult::Read : PlainJsonResult::Declined;
        if (p == end) return PlainJsonResult::Declined;
        const int top = depth - 1;
        ++counts[top];  // the value just read
        if (*p == ',') {
          ++p;
          if (isObject[top]) {
            skipSpace();
            if (!key()) return PlainJsonResult::Declined;
          }
          break;  // a value follows
        }
        if (*p != (isObject[top] ? '}' : ']')) return PlainJsonResult::Declined;
        ++p;
        --depth;
        const bool ended =
            isObject[top] ? handler.EndObject(counts[top]) : handler.EndArray(counts[top]);
        // The container just ended is a value of the one around it, which
        // the next turn counts.
        if (!ended) return PlainJsonResult::Declined;
      }
    }
  }
};

}  // namespace zeb

#endif  // ZEB_PLUGIN_PLAIN_JSON_READER_H_
