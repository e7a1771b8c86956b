// Buffered reading of an input (a file descriptor or, for tests, a text)
// with line splitting. One reader per input, used by one thread.
#ifndef ZEB_ROWS_INPUT_SOURCE_H_
#define ZEB_ROWS_INPUT_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to capacity bytes; 0 at the end. Sets failed() on a read error.
  virtual size_t Read(char* buffer, size_t capacity) = 0;
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

 protected:
  bool failed_ = false;
  std::string failure_;
};

// Reads a file descriptor (not owned, not closed).
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  size_t Read(char* buffer, size_t capacity) override;

 private:
  int fd_;
};

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  size_t Read(char* buffer, size_t capacity) override;

 private:
  std::string text_;
  size_t offset_ = 0;
};

// Another source whose first bytes can be looked at before reading starts
// (to tell its format or separator): they are read again as the start.
class ReplaySource : public ByteSource {
 public:
  explicit ReplaySource(ByteSource& source) : source_(source) {}
  // The first bytes: through the first line that is not blank, or `bytes`
  // of them, whichever is shorter, unless the input ends first. Only
  // before the first Read.
  const std::string& Peek(size_t bytes);
  size_t Read(char* buffer, size_t capacity) override;

 private:
  ByteSource& source_;
  std::string prefix_;
  size_t offset_ = 0;
  bool ended_ = false;
};

// UTF-16 text (little- or big-endian, told by its byte order mark) read as
// UTF-8, through iconv; a code unit that is not text (an unpaired
// surrogate) becomes U+FFFD. The mark is dropped.
class Utf16Source : public ByteSource {
 public:
  // REQUIRES: source starts with the byte order mark FF FE or FE FF.
  explicit Utf16Source(ByteSource& source);
  ~Utf16Source() override;
  size_t Read(char* buffer, size_t capacity) override;

  // True when text starts with a UTF-16 byte order mark.
  static bool Starts(std::string_view text);
  // The whole of a UTF-16 text, with its mark, as UTF-8.
  static std::string Decoded(const std::string& text);

 private:
  ByteSource& source_;
  void* converter_ = nullptr;  // platform::OpenUtf16ToUtf8's
  std::vector<char> in_;
  size_t inBegin_ = 0;
  size_t inEnd_ = 0;
  bool started_ = false;
  bool ended_ = false;
};

// Splits an input into lines ending in LF (the last one may lack it). A
// trailing CR is kept; a UTF-8 byte order mark at the very start is dropped.
class LineReader {
 public:
  explicit LineReader(ByteSource& source);

  // False at the end of the input. *line stays valid until the next call.
  bool Next(std::string_view* line);

  int64_t lineNumber() const { return lineNumber_; }  // of the last line returned, from 1
  uint64_t bytesConsumed() const { return consumed_; }

 private:
  bool Fill();

  ByteSource& source_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool atStart_ = true;
  int64_t lineNumber_ = 0;
  uint64_t consumed_ = 0;
};

}  // namespace zeb

#endif  // ZEB_ROWS_INPUT_SOURCE_H_
