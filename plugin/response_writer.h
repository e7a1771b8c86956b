// Writes a response's JSON into a BoundedOutputBuffer, compact, byte for
// byte as RapidJSON's Writer<BoundedOutputBuffer> writes it (no spaces; in
// texts '"', '\\' and the control characters escaped, as \b \t \n \f \r or
// \u00XX with capital hex digits, every other byte copied as it is), but a
// run of plain bytes at a time rather than one byte per call. Texts come
// from the request, which holds no zero character. Lives on the stack of
// one call; the caller nests at most kMaxDepth levels.
#ifndef ZEB_PLUGIN_RESPONSE_WRITER_H_
#define ZEB_PLUGIN_RESPONSE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/bounded_output_buffer.h"
#include "base/short_text.h"

namespace zeb {

class ResponseWriter {
 public:
  static constexpr int kMaxDepth = 16;

  explicit ResponseWriter(BoundedOutputBuffer& out) : out_(out) {}

  void StartObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void StartArray() { Open('['); }
  void EndArray() { Close(']'); }

  void Key(std::string_view key) {
    BeforeValue();
    Quoted(key);
    out_.Put(':');
    afterKey_ = true;
  }
  // A key known to need no escape (the response's own names).
  void PlainKey(std::string_view key) {
    BeforeValue();
    out_.Put('"');
    out_.Write(key.data(), key.size());
    out_.Write("\":", 2);
    afterKey_ = true;
  }
  void String(std::string_view text) {
    BeforeValue();
    Quoted(text);
  }
  void Bool(bool value) {
    BeforeValue();
    if (value) {
      out_.Write("true", 4);
    } else {
      out_.Write("false", 5);
    }
  }

 private:
  // A comma before every value but the first of its container; none
  // between a key and its value.
  void BeforeValue() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (depth_ > 0 && !first_[depth_ - 1]) out_.Put(',');
    if (depth_ > 0) first_[depth_ - 1] = false;
  }
  void Open(char bracket) {
    BeforeValue();
    out_.Put(bracket);
    first_[depth_++] = true;
  }
  void Close(char bracket) {
    --depth_;
    out_.Put(bracket);
  }

  void Quoted(std::string_view text) {
    out_.Put('"');
    if (text.size() <= 8 && !AnyNeedsEscape(text)) {
      out_.Write(text.data(), text.size());
      out_.Put('"');
      return;
    }
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
      const char* run = p;
      while (p != end && !NeedsEscape(static_cast<unsigned char>(*p))) ++p;
      out_.Write(run, static_cast<size_t>(p - run));
      if (p == end) break;
      Escape(static_cast<unsigned char>(*p++));
    }
    out_.Put('"');
  }

  static bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

  // For a text of up to eight bytes, all at once: a byte below 0x20, a
  // quote or a backslash. The bytes past the end are taken as 'A'.
  static bool AnyNeedsEscape(std::string_view text) {
    const uint64_t padding = text.size() >= 8 ? 0 : 0x4141414141414141ull << (8 * text.size());
    return HasJsonSpecialByte(LoadFirstBytes(text) | padding);
  }

  void Escape(unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out_.Put('\\');
    switch (c) {
      case '"':
      case '\\':
        out_.Put(static_cast<char>(c));
        return;
      case '\b':
        out_.Put('b');
        return;
      case '\t':
        out_.Put('t');
        return;
      case '\n':
        out_.Put('n');
        return;
      case '\f':
        out_.Put('f');
        return;
      case '\r':
        out_.Put('r');
        return;
      default:
        break;
    }
    const char code[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out_.Write(code, sizeof code);
  }

  BoundedOutputBuffer& out_;
  int depth_ = 0;
  bool afterKey_ = false;
  bool first_[kMaxDepth] = {};
};

}  // namespace zeb

#endif  // ZEB_PLUGIN_RESPONSE_WRITER_H_
