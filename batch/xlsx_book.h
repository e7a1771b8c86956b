// The workbook file behind XlsxOutput: rows written in order to the first
// sheet, then the summary sheet, then the file closed. One implementation
// per build (see xlsx_output.h): xlsx_book.cc with libxlsxwriter, or
// xlsx_book_unavailable.cc, whose Supported() refuses and whose other
// members are never reached. Used by one thread.
#ifndef ZEB_BATCH_XLSX_BOOK_H_
#define ZEB_BATCH_XLSX_BOOK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"

namespace zeb {

// One row of the summary sheet: what, and its value (a number shown as one,
// so that it adds up in a spreadsheet).
struct SummaryFact {
  std::string what;
  std::string text;
  bool isNumber = false;
  double number = 0;
};

// A table of the summary on a sheet of its own: a header row of columns,
// then one row per item, its cells in the columns' order (a cell's what
// unused; empty text and no number: a blank cell).
struct SummaryTable {
  std::string sheet;  // the sheet's name; empty: no such sheet
  std::vector<std::string> columns;
  std::vector<std::vector<SummaryFact>> rows;
};

class XlsxBook {
 public:
  // OK, or the usage error of a build without workbooks.
  static Status Supported();

  XlsxBook();
  ~XlsxBook();  // a book not closed leaves no file of its own behind
  XlsxBook(const XlsxBook&) = delete;
  XlsxBook& operator=(const XlsxBook&) = delete;

  // Starts the workbook that Close writes to path.
  Status Open(const std::string& path);
  // Row `row` (0: the header) of the first sheet, cells[0..count) as text.
  // REQUIRES: rows in increasing order; UTF-8 cells of 32,767 characters
  // at most. An error message, or empty.
  std::string WriteRow(uint64_t row, const std::vector<std::string>& cells, size_t count);
  // The header frozen and filtered over rows 0..lastRow and width columns,
  // the summary sheet added, then the table's sheet (if it has a name),
  // and the file written. An error message, or empty.
  std::string Close(uint64_t lastRow, size_t width, const std::vector<SummaryFact>& summary,
                    const SummaryTable& table);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zeb

#endif  // ZEB_BATCH_XLSX_BOOK_H_
