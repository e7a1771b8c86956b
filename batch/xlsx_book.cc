// The workbook written with libxlsxwriter, in its constant-memory mode: each
// row goes to a temporary file beside the output when the next one starts,
// and Close packs them into the workbook.
#include "batch/xlsx_book.h"

#include <xlsxwriter.h>

#include <algorithm>

namespace zeb {

struct XlsxBook::State {
  lxw_workbook* book = nullptr;
  lxw_worksheet* rows = nullptr;
  lxw_format* text = nullptr;    // "@": a cell typed into stays text
  lxw_format* header = nullptr;  // bold text
  std::string folder;            // of the temporary files
};

Status XlsxBook::Supported() { return Status(); }

XlsxBook::XlsxBook() : state_(new State) {}

XlsxBook::~XlsxBook() {
  // Freed without being packed: the temporary files go, no workbook is made.
  if (state_->book != nullptr) lxw_workbook_free(state_->book);
}

Status XlsxBook::Open(const std::string& path) {
  const size_t slash = path.rfind('/');
  state_->folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = state_->folder.data();
  options.use_zip64 = LXW_TRUE;  // a long run's sheet passes 4 GB of XML
  state_->book = workbook_new_opt(path.c_str(), &options);
  if (state_->book == nullptr) return Status::Unopenable("cannot start the workbook " + path);
  state_->rows = workbook_add_worksheet(state_->book, "Grouped");
  state_->text = workbook_add_format(state_->book);
  format_set_num_format(state_->text, "@");
  state_->header = workbook_add_format(state_->book);
  format_set_num_format(state_->header, "@");
  format_set_bold(state_->header);
  if (state_->rows == nullptr || state_->text == nullptr || state_->header == nullptr)
    return Status::Unopenable("cannot start the workbook " + path);
  worksheet_freeze_panes(state_->rows, 1, 0);
  return Status();
}

std::string XlsxBook::WriteRow(uint64_t row, const std::vector<std::string>& cells, size_t count) {
  if (row == 0) {
    // Columns of text, wide enough to read a code; Errors wide enough to
    // read an error or two.
    worksheet_set_column(state_->rows, 0, static_cast<lxw_col_t>(std::max<size_t>(count, 1) - 1),
                         14, state_->text);
    for (size_t c = 0; c < count; ++c) {
      if (cells[c] == "Errors") {
        worksheet_set_column(state_->rows, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), 60,
                             state_->text);
      }
    }
  }
  lxw_format* format = row == 0 ? state_->header : state_->text;
  for (size_t c = 0; c < count; ++c) {
    if (cells[c].empty()) continue;  // a blank cell, as an empty CSV cell reads
    const lxw_error error =
        worksheet_write_string(state_->rows, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(c),
                               cells[c].c_str(), format);
    if (error != LXW_NO_ERROR) return lxw_strerror(error);
  }
  return "";
}

std::string XlsxBook::Close(uint64_t lastRow, size_t width, const std::vector<SummaryFact>& summary,
                            const SummaryTable& table) {
  if (width > 0) {
    worksheet_autofilter(state_->rows, 0, 0, static_cast<lxw_row_t>(lastRow),
                         static_cast<lxw_col_t>(width - 1));
  }
  lxw_worksheet* sheet = workbook_add_worksheet(state_->book, "Summary");
  if (sheet == nullptr) return "cannot add the summary sheet";
  worksheet_set_column(sheet, 0, 0, 48, nullptr);
  worksheet_set_column(sheet, 1, 1, 24, nullptr);
  worksheet_write_string(sheet, 0, 0, "What", state_->header);
  worksheet_write_string(sheet, 0, 1, "Value", state_->header);
  lxw_row_t row = 1;
  for (const SummaryFact& fact : summary) {
    worksheet_write_string(sheet, row, 0, fact.what.c_str(), nullptr);
    if (fact.isNumber) {
      worksheet_write_number(sheet, row, 1, fact.number, nullptr);
    } else if (!fact.text.empty()) {
      worksheet_write_string(sheet, row, 1, fact.text.c_str(), nullptr);
    }
    ++row;
  }
  if (!table.sheet.empty()) {
    sheet = workbook_add_worksheet(state_->book, table.sheet.c_str());
    if (sheet == nullptr) return "cannot add the sheet " + table.sheet;
    worksheet_set_column(sheet, 0, 0, 32, nullptr);
    if (table.columns.size() > 1) {
      worksheet_set_column(sheet, 1, static_cast<lxw_col_t>(table.columns.size() - 1), 18, nullptr);
    }
    worksheet_freeze_panes(sheet, 1, 0);
    for (size_t c = 0; c < table.columns.size(); ++c) {
      worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), table.columns[c].c_str(),
                             state_->header);
    }
    row = 1;
    for (const std::vector<SummaryFact>& cells : table.rows) {
      for (size_t c = 0; c < cells.size(); ++c) {
        const auto column = static_cast<lxw_col_t>(c);
        if (cells[c].isNumber) {
          worksheet_write_number(sheet, row, column, cells[c].number, nullptr);
        } else if (!cells[c].text.empty()) {
          worksheet_write_string(sheet, row, column, cells[c].text.c_str(), nullptr);
        }
      }
      ++row;
    }
  }
  lxw_workbook* book = state_->book;
  state_->book = nullptr;  // workbook_close frees it, written or not
  const lxw_error error = workbook_close(book);
  return error == LXW_NO_ERROR ? "" : lxw_strerror(error);
}

}  // namespace zeb
