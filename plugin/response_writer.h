// Writes a response's JSON into a BoundedOutputBuffer, compact, byte for
// byte as RapidJSON's Writer<BoundedOutputBuffer> writes it (no spaces;
// texts escaped by base/json_escape.h), but a token at a time into room
// reserved for it rather than one byte per call; only near the end of the
// buffer are bytes put one by one, to be counted past it. Texts come from
// the request, which holds no zero character. Lives on the stack of one
// call.
#ifndef ZEB_PLUGIN_RESPONSE_WRITER_H_
#define ZEB_PLUGIN_RESPONSE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/json_escape.h"
#include "base/short_text.h"
#include "plugin/bounded_output_buffer.h"

namespace zeb {

class ResponseWriter {
 public:
  explicit ResponseWriter(BoundedOutputBuffer& out) : out_(out) {}

  void StartObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void StartArray() { Open('['); }
  void EndArray() { Close(']'); }

  void Key(std::string_view key) {
    String(key);
    Put(':');
    comma_ = false;
  }
  // A key known to need no escape (the response's own names and the field
  // vocabulary's).
  void PlainKey(std::string_view key) {
    if (char* to = out_.Reserve(key.size() + 4)) {
      to = Comma(to);
      *to++ = '"';
      to = BoundedOutputBuffer::Copy(to, key.data(), key.size());
      *to++ = '"';
      *to++ = ':';
      out_.Commit(to);
    } else {
      PutComma();
      Put('"');
      out_.Write(key.data(), key.size());
      out_.Write("\":", 2);
    }
    comma_ = false;
  }
  void String(std::string_view text) {
    if (char* to = NeedsEscape(text) ? nullptr : out_.Reserve(text.size() + 3)) {
      to = Comma(to);
      out_.Commit(Quoted(to, text));
    } else {
      PutComma();
      Put('"');
      WriteJsonEscaped(out_, text);
      Put('"');
    }
    comma_ = true;
  }
  // PlainKey(key) then String(text), at once.
  void PlainMember(std::string_view key, std::string_view text) {
    if (char* to = NeedsEscape(text) ? nullptr : out_.Reserve(key.size() + text.size() + 6)) {
      to = Comma(to);
      *to++ = '"';
      to = BoundedOutputBuffer::Copy(to, key.data(), key.size());
      *to++ = '"';
      *to++ = ':';
      out_.Commit(Quoted(to, text));
      comma_ = true;
      return;
    }
    PlainKey(key);
    String(text);
  }
  void Bool(bool value) {
    PutComma();
    if (value) {
      out_.Write("true", 4);
    } else {
      out_.Write("false", 5);
    }
    comma_ = true;
  }

 private:
  // A comma before every value or key but the first of its container and
  // a value after its key.
  char* Comma(char* to) const {
    *to = ',';
    return to + (comma_ ? 1 : 0);
  }
  void PutComma() {
    if (comma_) Put(',');
  }
  void Put(char c) { out_.Put(c); }
  void Open(char bracket) {
    PutComma();
    Put(bracket);
    comma_ = false;
  }
  void Close(char bracket) {
    Put(bracket);
    comma_ = true;
  }

  // text in quotes at to; its end.
  static char* Quoted(char* to, std::string_view text) {
    *to++ = '"';
    to = BoundedOutputBuffer::Copy(to, text.data(), text.size());
    *to++ = '"';
    return to;
  }

  // A byte below 0x20, a quote or a backslash in text, eight bytes at a
  // time; the bytes past the end of the last word are taken as 'A'.
  static bool NeedsEscape(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (HasJsonSpecialByte(word)) return true;
    }
    if (n == 0) return false;
    const uint64_t padding = 0x4141414141414141ull << (8 * n);
    return HasJsonSpecialByte(LoadFirstBytes(std::string_view(p, n)) | padding);
  }

  BoundedOutputBuffer& out_;
  bool comma_ = false;  // the next value or key follows another in its container
};

}  // namespace zeb

#endif  // ZEB_PLUGIN_RESPONSE_WRITER_H_
