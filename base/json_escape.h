// The one JSON text escaper: '"', '\\' and the control characters escaped
// as \b \t \n \f \r or \u00XX with capital hex digits, every other byte
// (UTF-8 included) copied as it is — byte for byte what RapidJSON's writer
// writes. The plug-in's response writer and the hosts' hand-written JSON
// both use it.
#ifndef ZEB_BASE_JSON_ESCAPE_H_
#define ZEB_BASE_JSON_ESCAPE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zeb {

inline bool JsonNeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Writes text without its quotes into out, which has Put(char) and
// Write(const char*, size_t); a run of plain bytes at a time.
template <typename Out>
void WriteJsonEscaped(Out& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    const char* run = p;
    while (p != end && !JsonNeedsEscape(static_cast<unsigned char>(*p))) ++p;
    out.Write(run, static_cast<size_t>(p - run));
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    out.Put('\\');
    switch (c) {
      case '"':
      case '\\':
        out.Put(static_cast<char>(c));
        continue;
      case '\b':
        out.Put('b');
        continue;
      case '\t':
        out.Put('t');
        continue;
      case '\n':
        out.Put('n');
        continue;
      case '\f':
        out.Put('f');
        continue;
      case '\r':
        out.Put('r');
        continue;
      default:
        break;
    }
    const char code[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out.Write(code, sizeof code);
  }
}

// Appends text to *out as a JSON string, quotes included.
inline void AppendJsonString(std::string* out, std::string_view text) {
  struct Appender {
    std::string* text;
    void Put(char c) { text->push_back(c); }
    void Write(const char* p, size_t n) { text->append(p, n); }
  } appender{out};
  out->push_back('"');
  WriteJsonEscaped(appender, text);
  out->push_back('"');
}

}  // namespace zeb

#endif  // ZEB_BASE_JSON_ESCAPE_H_
