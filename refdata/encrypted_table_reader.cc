#include "refdata/encrypted_table_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/regular_file.h"
#include "platform/platform.h"

namespace zeb {

std::string DescribeUnopenableFile(const std::string& path) {
  platform::FileStatus info;
  if (!platform::Stat(path, &info)) {
    if (errno == ENOENT) return "missing file";
    return "cannot be read: " + std::string(std::strerror(errno));
  }
  if (info.kind == platform::FileKind::kDirectory) return "is a directory, not a table file";
  if (info.kind != platform::FileKind::kRegular)
    return "is " + NonRegularKind(path) + ", not a table file";
  // A regular file: opening it cannot block.
  const int fd = platform::OpenForReading(path);
  if (fd < 0) return "cannot be read: " + std::string(std::strerror(errno));
  close(fd);
  return "cannot be read";
}

EncryptedTableReader::EncryptedTableReader() : cipher_(std::make_unique<Blowfish>()) {
  std::memset(buffer_, 0, sizeof buffer_);
}

EncryptedTableReader::~EncryptedTableReader() { Close(); }

bool EncryptedTableReader::Open(const std::string& path, std::string_view key,
                                const TableFormat& format) {
  ResetSource();
  format_ = format;
  // The key is used cyclically, so an empty one cannot be scheduled.
  if (key.empty()) return false;
  if (!cipher_) cipher_ = std::make_unique<Blowfish>();
  cipher_->KeySchedule(reinterpret_cast<const uint8_t*>(key.data()), key.size());

  // A directory opens as a stream on some systems but holds no table; a
  // FIFO would block the load until written to, and a device never ends.
  if (!IsRegularFile(path)) {
    file_.setstate(std::ios::failbit);
    return false;
  }
  // Binary, and without excluding other readers or writers of the file.
  file_.open(platform::NativePath(path), std::ios::in | std::ios::binary);
  if (!file_.is_open() || file_.fail()) return false;

  if (format_.skipFirstLine) SkipFirstLine();
  return true;
}

bool EncryptedTableReader::OpenPlainText(std::string_view text, const TableFormat& format) {
  ResetSource();
  format_ = format;
  cipher_.reset();
  plainText_ = text;
  plainOpen_ = true;
  if (format_.skipFirstLine) SkipFirstLine();
  return true;
}

void EncryptedTableReader::Close() {
  ResetSource();
  std::vector<std::string>().swap(recordFields_);
  cipher_.reset();
}

void EncryptedTableReader::ResetSource() {
  if (file_.is_open()) file_.close();
  file_.clear();
  plainText_ = std::string_view();
  plainOffset_ = 0;
  plainOpen_ = false;
  plainEnded_ = false;
  position_ = 0;
  size_ = 0;
  recordFields_.clear();
}

void EncryptedTableReader::SkipFirstLine() {
  size_ = ReadChunk();
  // Only line feeds count here: quotes and separators play no part.
  const uint8_t* begin = buffer_;
  const uint8_t* end = begin + size_;
  const uint8_t* lineFeed = std::find(begin, end, static_cast<uint8_t>('\n'));
  position_ = lineFeed == end ? size_ : static_cast<int32_t>(lineFeed - begin) + 1;
}

bool EncryptedTableReader::SourceReadable() const {
  if (plainOpen_) return !plainEnded_;
  return file_.is_open() && !file_.fail();
}

int32_t EncryptedTableReader::ReadChunk() {
  int32_t n = 0;
  if (plainOpen_) {
    const size_t count =
        std::min(plainText_.size() - plainOffset_, static_cast<size_t>(kChunkSize));
    // An empty view may hold no pointer at all, so nothing is copied from it.
    if (count > 0) std::memcpy(buffer_, plainText_.data() + plainOffset_, count);
    plainOffset_ += count;
    n = static_cast<int32_t>(count);
    if (n < kChunkSize) plainEnded_ = true;
    return n;
  }
  file_.read(reinterpret_cast<char*>(buffer_), kChunkSize);
  n = static_cast<int32_t>(file_.gcount());
  if (n > 0) DecipherChunk(n);
  return n;
}

void EncryptedTableReader::DecipherChunk(int32_t n) {
  const int32_t tail = n % 8;
  if (tail != 0) {
    // A file whose length is not a whole number of blocks: its last partial
    // block is zero-filled after the data before it is deciphered, so that
    // its text is the same on every read (rather than depending on bytes left
    // over from the previous chunk). Only a final chunk can be partial, so
    // the block fits in the buffer.
    std::memset(buffer_ + n, 0, static_cast<size_t>(8 - tail));
  }
  const size_t blocks = (static_cast<size_t>(n) + 7) / 8;
  cipher_->DecryptBlocks(buffer_, blocks * 8);
}

int EncryptedTableReader::ReadRecord() {
  recordFields_.clear();
  recordFields_.emplace_back();
  std::string* field = &recordFields_.back();
  bool inQuotes = false;
  const uint8_t quote = static_cast<uint8_t>(format_.quote);
  const uint8_t separator = static_cast<uint8_t>(format_.separator);
  const uint8_t lineFeed = '\n';

  do {
    if (position_ >= size_) {
      // A failed or broken stream, or a source used up, ends the data.
      if (!SourceReadable()) break;
      position_ = 0;
      size_ = ReadChunk();
    }
    const uint8_t* buffer = buffer_;
    int32_t pos = position_;
    const int32_t end = size_;
    while (pos < end) {
      const int32_t runStart = pos;
      if (inQuotes) {
        // Separators and line feeds are plain bytes here; only the quote
        // byte (even doubled) is special, and it is never stored.
        while (pos < end && buffer[pos] != quote) ++pos;
        field->append(reinterpret_cast<const char*>(buffer + runStart),
                      static_cast<size_t>(pos - runStart));
        if (pos == end) break;
        ++pos;
        inQuotes = false;
        continue;
      }
      while (pos < end) {
        const uint8_t c = buffer[pos];
        if (c == quote || c == separator || c == lineFeed) break;
        ++pos;
      }
      field->append(reinterpret_cast<const char*>(buffer + runStart),
                    static_cast<size_t>(pos - runStart));
      if (pos == end) break;
      const uint8_t c = buffer[pos++];
      // The quote test comes first, then the separator, then the line feed.
      if (c == quote) {
        inQuotes = true;
      } else if (c == separator) {
        field = &recordFields_.emplace_back();
      } else {
        position_ = pos;
        return static_cast<int>(recordFields_.size());
      }
    }
    position_ = pos;
  } while (size_ == kChunkSize);

  // The data is exhausted: the last line needs no line feed, but a last
  // field left empty means no record.
  if (recordFields_.back().empty()) {
    recordFields_.clear();
    return 0;
  }
  return static_cast<int>(recordFields_.size());
}

}  // namespace zeb
