// Writes a response's JSON into a BoundedOutputBuffer, compact, byte for
// byte as RapidJSON's Writer<BoundedOutputBuffer> writes it (no spaces;
// texts escaped by base/json_escape.h), but a run of plain bytes at a time
// rather than one byte per call. Texts come from the request, which holds
// no zero character. Lives on the stack of one call; the caller nests at
// most kMaxDepth levels.
#ifndef ZEB_PLUGIN_RESPONSE_WRITER_H_
#define ZEB_PLUGIN_RESPONSE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_escape.h"
#include "base/short_text.h"
#include "plugin/bounded_output_buffer.h"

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
    WriteJsonEscaped(out_, text);
    out_.Put('"');
  }

  // For a text of up to eight bytes, all at once: a byte below 0x20, a
  // quote or a backslash. The bytes past the end are taken as 'A'.
  static bool AnyNeedsEscape(std::string_view text) {
    const uint64_t padding = text.size() >= 8 ? 0 : 0x4141414141414141ull << (8 * text.size());
    return HasJsonSpecialByte(LoadFirstBytes(text) | padding);
  }

  BoundedOutputBuffer& out_;
  int depth_ = 0;
  bool afterKey_ = false;
  bool first_[kMaxDepth] = {};
};

}  // namespace zeb

#endif  // ZEB_PLUGIN_RESPONSE_WRITER_H_
