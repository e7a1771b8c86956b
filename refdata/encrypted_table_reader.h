// Reads one enciphered table file record by record, each record split into
// its fields. One reader per table load, used by one thread, then destroyed.
#ifndef ZEB_REFDATA_ENCRYPTED_TABLE_READER_H_
#define ZEB_REFDATA_ENCRYPTED_TABLE_READER_H_

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/blowfish.h"

namespace zeb {

struct TableFormat {
  bool skipFirstLine = false;
  char separator = ',';
  char quote = '"';
};

// Why Open cannot open the file at path, for messages: "missing file",
// "is a directory, not a table file", "cannot be read: Permission denied".
std::string DescribeUnopenableFile(const std::string& path);

class EncryptedTableReader {
 public:
  static constexpr int32_t kChunkSize = 4096;

  EncryptedTableReader();
  ~EncryptedTableReader();
  EncryptedTableReader(const EncryptedTableReader&) = delete;
  EncryptedTableReader& operator=(const EncryptedTableReader&) = delete;

  // True when the file is open and readable.
  bool Open(const std::string& path, std::string_view key, const TableFormat& format);

  // Reads already deciphered text held in memory, with the same chunking and
  // record splitting as a file (for tools and fuzzing).
  bool OpenPlainText(std::string_view text, const TableFormat& format);

  // The number of fields of the next record, left in recordFields(); 0 when
  // no record is left (and on every call after that).
  int ReadRecord();

  // Valid until the next ReadRecord or Close.
  const std::vector<std::string>& recordFields() const { return recordFields_; }

  void Close();

 private:
  // Refills the buffer from the source; returns the number of bytes read.
  int32_t ReadChunk();
  bool SourceReadable() const;

  // Closes the file or forgets the text; position and size back to 0.
  void ResetSource();
  // Deciphers the n bytes just read into the buffer, in place.
  void DecipherChunk(int32_t n);
  // Discards the first line, up to the end of the first chunk at most.
  void SkipFirstLine();

  std::unique_ptr<Blowfish> cipher_;  // none for plain text
  std::ifstream file_;
  std::string_view plainText_;  // borrowed, for OpenPlainText
  size_t plainOffset_ = 0;
  bool plainOpen_ = false;
  bool plainEnded_ = false;  // a short read of the text marks its end, as for a file
  int32_t position_ = 0;
  int32_t size_ = 0;
  uint8_t buffer_[kChunkSize];
  std::vector<std::string> recordFields_;
  TableFormat format_;
};

}  // namespace zeb

#endif  // ZEB_REFDATA_ENCRYPTED_TABLE_READER_H_
