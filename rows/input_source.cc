/*
 * Turns an input into lines of text through sources that stack: some read a descriptor or a
 * string, others wrap a source to replay its first bytes or to convert UTF-16, and LineReader cuts
 * the result into lines. Callers pull, so one Next may cause reads all the way down. A Read of 0
 * is taken as the end by each layer, so a wrapper copies a failure of its source into itself, and
 * whoever gets 0 has to ask failed() to tell an error from a plain end. Wrappers hold references,
 * so the wrapped source must outlive them.
 */
#include "rows/input_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client/interruption.h"
#include "platform/platform.h"

namespace zeb {

size_t FdSource::Read(char* buffer, size_t capacity) {
  for (;;) {
    const std::int64_t n = platform::ReadInput(fd_, buffer, capacity);
    if (n >= 0) return static_cast<size_t>(n);
    // A stop asked for by Ctrl-C or SIGTERM ends the input here.
    if (errno == EINTR && StopSignal() != 0) return 0;
    // A read interrupted without a stop request is tried again; taken as a failure, it would end
    // the input on an unrelated signal.
    if (errno == EINTR) continue;
    failed_ = true;
    failure_ = std::strerror(errno);
    return 0;
  }
}

size_t ReplaySource::Read(char* buffer, size_t capacity) {
  if (offset_ < prefix_.size()) {
    // The kept bytes are handed out alone, not topped up from the source, so a call may return
    // less than capacity though more input follows.
    const size_t n = std::min(capacity, prefix_.size() - offset_);
    std::memcpy(buffer, prefix_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  const size_t n = source_.Read(buffer, capacity);
  if (source_.failed()) {
    failed_ = true;
    failure_ = source_.failure();
  }
  return n;
}

const std::string& ReplaySource::Peek(size_t bytes) {
  char chunk[1 << 16];
  // Until a line feed after something other than blanks.
  auto lineSeen = [this] {
    // Blank lines ahead do not count: in "\r\n\r\nId,Sex\n" the content starts at 4 and the line
    // feed found is the one at 10.
    const size_t content = prefix_.find_first_not_of(" \t\r\n");
    return content != std::string::npos && prefix_.find('\n', content) != std::string::npos;
  };
  while (!ended_ && prefix_.size() < bytes && !lineSeen()) {
    // One read can bring in more than the first line; the surplus stays in prefix_ for Read, and
    // the cap keeps the total within `bytes`.
    const size_t n = source_.Read(chunk, std::min(sizeof chunk, bytes - prefix_.size()));
    if (n == 0) {
      ended_ = true;
      if (source_.failed()) {
        failed_ = true;
        failure_ = source_.failure();
      }
      break;
    }
    prefix_.append(chunk, n);
  }
  return prefix_;
}

size_t StringSource::Read(char* buffer, size_t capacity) {
  const size_t n = std::min(capacity, text_.size() - offset_);
  std::memcpy(buffer, text_.data() + offset_, n);
  offset_ += n;
  return n;
}

namespace {
constexpr size_t kReadChunk = 1 << 20;
}  // namespace

LineReader::LineReader(ByteSource& source) : source_(source), buffer_(kReadChunk) {}

bool LineReader::Fill() {
  if (eof_) return false;
  // Moves the unread bytes to the front, which is why a line from Next is good only until the next
  // call.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A line longer than the buffer makes it grow.
  if (buffer_.size() - end_ < kReadChunk / 2) buffer_.resize(buffer_.size() * 2);
  const size_t n = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

bool LineReader::Next(std::string_view* line) {
  size_t searched = begin_;
  for (;;) {
    // The mark is looked for once, when three bytes are there; a shorter first read leaves
    // atStart_ set and is looked at again after Fill.
    if (atStart_ && end_ - begin_ >= 3) {
      if (std::memcmp(buffer_.data() + begin_, "\xEF\xBB\xBF", 3) == 0) {
        begin_ += 3;
        consumed_ += 3;
      }
      atStart_ = false;
      searched = begin_;
    }
    const void* lf = std::memchr(buffer_.data() + searched, '\n', end_ - searched);
    if (lf != nullptr) {
      const size_t at = static_cast<const char*>(lf) - buffer_.data();
      *line = std::string_view(buffer_.data() + begin_, at - begin_);
      consumed_ += at + 1 - begin_;
      begin_ = at + 1;
      ++lineNumber_;
      atStart_ = false;
      return true;
    }
    // Kept as an offset from begin_, because Fill may move the data; the search then goes on at
    // the new bytes instead of scanning a long line again.
    const size_t offset = end_ - begin_;
    if (!Fill()) {
      atStart_ = false;
      // A final line feed gives no extra empty line, while "a\nb" still gives "b".
      if (begin_ == end_) return false;
      *line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      consumed_ += end_ - begin_;
      begin_ = end_;
      ++lineNumber_;
      return true;
    }
    searched = begin_ + offset;
  }
}

Utf16Source::Utf16Source(ByteSource& source) : source_(source), in_(1 << 16) {}

Utf16Source::~Utf16Source() {
  if (converter_ != nullptr) platform::CloseUtf16ToUtf8(converter_);
}

bool Utf16Source::Starts(std::string_view text) {
  return text.size() >= 2 &&
         ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
}

std::string Utf16Source::Decoded(const std::string& text) {
  StringSource source(text);
  Utf16Source decoder(source);
  std::string out;
  char chunk[1 << 14];
  while (const size_t n = decoder.Read(chunk, sizeof chunk)) out.append(chunk, n);
  return out;
}

size_t Utf16Source::Read(char* buffer, size_t capacity) {
  // One character can take four bytes of UTF-8; with less room the loop below might never write
  // anything.
  if (capacity < 4) return 0;
  size_t written = 0;
  // Returning 0 would mean the end, so this goes on until something is written or the input is
  // used up.
  while (written == 0) {
    // At least one whole code unit pair to convert, unless the input ended.
    if (!ended_ && inEnd_ - inBegin_ < 4) {
      std::copy(in_.begin() + static_cast<long>(inBegin_), in_.begin() + static_cast<long>(inEnd_),
                in_.begin());
      inEnd_ -= inBegin_;
      inBegin_ = 0;
      while (!ended_ && inEnd_ < 4) {
        const size_t n = source_.Read(in_.data() + inEnd_, in_.size() - inEnd_);
        if (n == 0) {
          ended_ = true;
          if (source_.failed()) {
            failed_ = true;
            failure_ = source_.failure();
          }
        }
        inEnd_ += n;
      }
    }
    if (!started_) {
      started_ = true;
      if (inEnd_ - inBegin_ < 2) return 0;
      const bool little = in_[inBegin_] == '\xFF';
      converter_ = platform::OpenUtf16ToUtf8(little);
      if (converter_ == nullptr) {
        failed_ = true;
        failure_ = "UTF-16 cannot be converted here (iconv)";
        return 0;
      }
      inBegin_ += 2;
    }
    if (inEnd_ - inBegin_ == 0) return 0;
    char* in = in_.data() + inBegin_;
    size_t inLeft = inEnd_ - inBegin_;
    char* out = buffer;
    size_t outLeft = capacity;
    const size_t done = platform::ConvertUtf16ToUtf8(converter_, &in, &inLeft, &out, &outLeft);
    const int error = done == static_cast<size_t>(-1) ? errno : 0;
    inBegin_ = static_cast<size_t>(in - in_.data());
    written = capacity - outLeft;
    // EINVAL is an incomplete sequence: before the end it is only a pair split between two reads,
    // which the refill above completes.
    if (error == EILSEQ || (error == EINVAL && ended_)) {
      // Not text, or cut short at the end: U+FFFD for its code unit.
      if (outLeft < 3) return written;
      std::memcpy(out, "\xEF\xBF\xBD", 3);
      written += 3;
      // Steps over the bad code unit; the limit covers a single odd byte at the end, where 2 would
      // pass inEnd_.
      inBegin_ = std::min(inEnd_, inBegin_ + 2);
    } else if (error == EINVAL && inBegin_ == 0 && inEnd_ == in_.size()) {
      return written;  // cannot happen with a whole buffer of code units
    }
  }
  return written;
}

}  // namespace zeb
