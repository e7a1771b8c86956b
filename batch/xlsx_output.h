// A run's output as an Excel workbook: the grouped rows, taken as the CSV
// text the run writes (comma-separated, LF line ends, quoted as
// CsvRowWriter quotes), on a first sheet "Grouped" with its header row
// frozen and filtered and every cell text (codes and ids keep their
// leading zeros), the run's summary on a second sheet "Summary", and the
// table by file of a run of several inputs on a third, "Files".
// Rows go to the file as they come (the workbook's constant-memory mode),
// so memory stays flat however long the run. Used by one thread at a time
// (the pipeline's writer while the run lasts).
//
// Whether this build writes workbooks is chosen by the build option
// ZEB_XLSX, in one place: the workbook itself (xlsx_book.h) is written
// with libxlsxwriter by xlsx_book.cc, or refused by
// xlsx_book_unavailable.cc (the Windows build).
#ifndef ZEB_BATCH_XLSX_OUTPUT_H_
#define ZEB_BATCH_XLSX_OUTPUT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <vector>

#include "base/status.h"
#include "batch/output_sink.h"

namespace zeb {

class XlsxBook;

// OK when this build writes .xlsx workbooks, else the usage error that
// says it does not.
Status XlsxSupported();

// The data rows a sheet holds below its header.
constexpr uint64_t kSheetRows = 1048575;

// Why a run of more rows than limit is refused, and what to do instead.
std::string SheetLimitMessage(uint64_t limit);

class XlsxOutput : public OutputSink {
 public:
  // rowLimit: the data rows taken; one more fails the output (overLimit()).
  explicit XlsxOutput(uint64_t rowLimit = kSheetRows);
  ~XlsxOutput() override;

  // Starts the workbook at path (which the workbook's writer opens by
  // name: the pending file's temporary name), shown as name in messages.
  Status Open(const std::string& path, const std::string& name);
  // CSV text of whole rows, the header first. False (failed()) for a row
  // past the limit, a cell Excel cannot hold (not UTF-8, or longer than
  // 32,767 characters), or a failed write.
  bool Write(std::string_view csv) override;
  bool overLimit() const { return overLimit_; }
  uint64_t rows() const { return rows_; }  // data rows taken

  // Adds the summary sheet (the summary JSON document, one row per fact;
  // its "Files" on a sheet of their own, one row per file) and writes the
  // workbook out; false (failed()) when it cannot.
  bool Finish(const std::string& summaryJson);

 private:
  bool TakeRow();

  std::unique_ptr<XlsxBook> book_;
  uint64_t rowLimit_;
  uint64_t rows_ = 0;
  bool header_ = true;  // the next row is the header
  bool overLimit_ = false;
  // The CSV text in the reading, across writes.
  std::string cell_;
  std::vector<std::string> row_;
  size_t width_ = 0;  // cells of row_ in use
  bool inQuotes_ = false;
  bool afterQuote_ = false;
};

// The records of a CSV file past its header row, counted as the run reads
// them: at most stopAfter when it holds no more, more than stopAfter when
// it does (a cheap count of line feeds first, the CSV read only when there
// are more lines than that, and never past stopAfter + 1 records).
uint64_t CountCsvRows(int fd, char delimiter, uint64_t stopAfter);

}  // namespace zeb

#endif  // ZEB_BATCH_XLSX_OUTPUT_H_
