// CSV as RFC 4180 has it: comma-separated cells (or another separator), double quotes around a cell
// that holds commas, quotes or line ends, a doubled quote for a quote inside
// one. CRLF and LF line ends; a UTF-8 byte order mark at the start is
// dropped. One reader per input, used by one thread.
#ifndef ZEB_ROWS_CSV_H_
#define ZEB_ROWS_CSV_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rows/input_source.h"

namespace zeb {

// One record: its cells (a reused store), the line it starts on and the
// number of lines it spans, and what was wrong with it, if anything.
class CsvRecord {
 public:
  size_t size() const { return count_; }
  const std::string& operator[](size_t i) const { return cells_[i]; }
  int64_t line = 0;
  int64_t lines = 0;
  std::string error;  // empty for a well-formed record

 private:
  friend class CsvReader;
  std::string& NewCell();
  void Clear() { count_ = 0; }

  std::vector<std::string> cells_;
  size_t count_ = 0;
};

class CsvReader {
 public:
  // delimiter: the character between cells (',', or ';', tab or '|' as
  // other programs write CSV).
  explicit CsvReader(ByteSource& source, char delimiter = ',');

  // The next record, skipping empty lines; false at the end of the input.
  // Lenient where the meaning is plain (a quote inside an unquoted cell is
  // kept as a character); a record with a character after a closing quote,
  // or with a quote that is never closed, comes back with an error. Such a
  // record is taken to end with its first line: the lines after it are read
  // again as records of their own, so one stray quote loses one line. A
  // first line "sep=C" (Excel's way of naming the separator) is skipped.
  bool Next(CsvRecord* record);

  // Reads the lines after the first line of the last record again as
  // records of their own (for a record the caller finds malformed).
  void RereadAfterFirstLine();

  uint64_t bytesConsumed() const { return consumed_; }

 private:
  static constexpr size_t kChunk = 1 << 20;
  // A record spanning lines is given up, and its later lines read again,
  // past this many bytes after its first line.
  static constexpr size_t kMaxSpan = 1 << 20;

  int Get() {
    if (pendingPos_ < pending_.size()) return static_cast<unsigned char>(pending_[pendingPos_++]);
    if (pos_ < end_) {
      ++consumed_;
      return static_cast<unsigned char>(buffer_[pos_++]);
    }
    return Refill();
  }
  int Refill();

  // One record in the reading: its cells so far, the cell being read and
  // where in it the reader is.
  enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, CrAfterQuote };
  struct RecordParse {
    CsvRecord* record;
    std::string* cell;
    State state = State::FieldStart;
    bool any = false;     // a byte was read
    bool quoted = false;  // a cell began with a quote
  };
  enum class Read { kEnd, kEmptyLine, kRecord };
  // Next's stages: a record read up to its line end (or its cut), byte by
  // byte with the bulk of each cell taken at once, and then finished.
  Read ReadRecord(CsvRecord* record);
  // Both run for every cell and every byte of the slow path: inlined.
  [[gnu::always_inline]] inline void TakeCellBulk(RecordParse& parse);
  // Takes byte c; true at the record's line end.
  [[gnu::always_inline]] inline bool Step(RecordParse& parse, int c);
  void CutAtFirstLine(CsvRecord* record, std::string* cell, const std::string& what);
  Read EndRecord(CsvRecord* record, bool quoted);

  ByteSource& source_;
  const char delimiter_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool first_ = true;  // no record returned yet (a "sep=" line may come first)
  bool atStart_ = true;
  uint64_t consumed_ = 0;
  int64_t line_ = 1;  // the line of the next byte
  // Lines to read again, before the source.
  std::string pending_;
  size_t pendingPos_ = 0;
  // The bytes of the current record after its first line feed.
  std::string span_;
  bool spanning_ = false;
  int64_t spanLine_ = 0;  // the line span_ starts on
};

// The separator of a CSV text from its first line: whichever of ',' ';'
// tab '|' occurs most often outside quotes (',' when none does).
char DetectCsvDelimiter(std::string_view start);

// Appends one cell to a CSV row, quoted when it holds the delimiter, a
// quote, CR or LF.
void AppendCsvCell(std::string* row, std::string_view cell, char delimiter = ',');

}  // namespace zeb

#endif  // ZEB_ROWS_CSV_H_
