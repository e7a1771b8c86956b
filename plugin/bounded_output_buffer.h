// A RapidJSON output stream over a caller-owned buffer: bytes past the
// capacity are counted but not stored, so one pass yields the full length.
// Lives on the stack of one call.
#ifndef ZEB_PLUGIN_BOUNDED_OUTPUT_BUFFER_H_
#define ZEB_PLUGIN_BOUNDED_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zeb {

class BoundedOutputBuffer {
 public:
  typedef char Ch;

  // buffer may be null only with capacity 0.
  BoundedOutputBuffer(char* buffer, uint64_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void Put(char c) {
    if (count_ < capacity_) buffer_[count_] = c;
    ++count_;
  }
  // The same as Put for each byte. Responses are made of short texts:
  // up to 16 bytes are copied with two overlapping loads and stores of a
  // fixed size instead of a call.
  void Write(const char* bytes, size_t size) {
    if (count_ < capacity_) {
      const uint64_t room = capacity_ - count_;
      char* to = buffer_ + count_;
      if (size > room) {
        std::memcpy(to, bytes, static_cast<size_t>(room));
      } else {
        Copy(to, bytes, size);
      }
    }
    count_ += size;
  }
  void Flush() {}

  // Room for size more bytes, all stored: where they go, or null when they
  // would not all fit. Bytes written there (up to size) count once
  // Commit is given their end.
  char* Reserve(size_t size) {
    return count_ <= capacity_ && capacity_ - count_ >= size ? buffer_ + count_ : nullptr;
  }
  // REQUIRES: end lies in the room the last Reserve gave.
  void Commit(const char* end) { count_ = static_cast<uint64_t>(end - buffer_); }

  // Copies size bytes to to and returns their end; short texts without a
  // call.
  static char* Copy(char* to, const char* from, size_t size) {
    if (size >= 8 && size <= 16) {
      CopyHeadAndTail<uint64_t>(to, from, size);
    } else if (size >= 4 && size < 8) {
      CopyHeadAndTail<uint32_t>(to, from, size);
    } else if (size < 4) {
      for (size_t i = 0; i < size; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, size);
    }
    return to + size;
  }

  // Terminates the text: after it when it fit, else in the last byte. With
  // capacity 0 there is no byte to write, and nothing is written.
  void Finish() {
    if (count_ < capacity_) {
      buffer_[count_] = '\0';
      ++count_;
    } else if (capacity_ > 0) {
      buffer_[capacity_ - 1] = '\0';
    }
  }

  uint64_t count() const { return count_; }

  // The count as the 32-bit result of the C interface; a response too long
  // to count in 31 bits reports the largest count rather than wrapping.
  int32_t Result() const {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(count_ < kMax ? count_ : kMax);
  }

 private:
  // size bytes, sizeof(Word) <= size <= 2 * sizeof(Word): the first and the
  // last word, overlapping in the middle.
  template <typename Word>
  static void CopyHeadAndTail(char* to, const char* from, size_t size) {
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + size - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + size - sizeof(Word), &tail, sizeof(Word));
  }

  char* buffer_;
  uint64_t capacity_;
  uint64_t count_ = 0;
};

}  // namespace zeb

#endif  // ZEB_PLUGIN_BOUNDED_OUTPUT_BUFFER_H_
