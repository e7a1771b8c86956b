#include "batch/xlsx_output.h"

#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "batch/xlsx_book.h"
#include "rows/csv.h"
#include "rows/episode_rows.h"
#include "rows/input_source.h"

namespace zeb {
namespace {

// What an Excel cell holds at most, in UTF-16 code units as it counts them,
// and the columns of a sheet.
constexpr size_t kCellCharacters = 32767;
constexpr size_t kSheetColumns = 16384;

size_t ExcelLength(std::string_view text) {
  size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;  // a surrogate pair
  }
  return units;
}

std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

// The summary document, one fact a row: nested names joined with " / ",
// the items of a list numbered, a list of plain values in one cell.
void Flatten(const rapidjson::Value& value, const std::string& what,
             std::vector<SummaryFact>* facts) {
  auto join = [&](const std::string& name) { return what.empty() ? name : what + " / " + name; };
  if (value.IsObject()) {
    for (const auto& member : value.GetObject())
      Flatten(member.value, join(member.name.GetString()), facts);
    return;
  }
  if (value.IsArray()) {
    bool plain = true;
    for (const auto& item : value.GetArray()) plain = plain && !item.IsObject() && !item.IsArray();
    // A list of counts ({"Value": "A01", "Count": 7}, ...): a row per value.
    bool counts = !plain;
    for (const auto& item : value.GetArray()) {
      counts = counts && item.IsObject() && item.MemberCount() == 2 &&
               item.MemberBegin()->value.IsString() && (item.MemberBegin() + 1)->value.IsNumber();
    }
    if (counts) {
      for (const auto& item : value.GetArray()) {
        const auto& name = item.MemberBegin()->value;
        // The records without a value are "(none)", as the terminal summary
        // and the report name them, not a label that ends in " / ".
        Flatten((item.MemberBegin() + 1)->value,
                join(name.GetStringLength() == 0
                         ? std::string("(none)")
                         : std::string(name.GetString(), name.GetStringLength())),
                facts);
      }
      return;
    }
    if (!plain) {
      size_t n = 0;
      for (const auto& item : value.GetArray()) Flatten(item, join(std::to_string(++n)), facts);
      return;
    }
    SummaryFact fact{what, "", false, 0};
    for (const auto& item : value.GetArray()) {
      std::vector<SummaryFact> one;
      Flatten(item, "", &one);
      fact.text += (fact.text.empty() ? "" : "; ") + one.front().text;
    }
    facts->push_back(std::move(fact));
    return;
  }
  SummaryFact fact{what, "", false, 0};
  if (value.IsString()) {
    fact.text.assign(value.GetString(), value.GetStringLength());
  } else if (value.IsBool()) {
    fact.text = value.GetBool() ? "true" : "false";
  } else if (value.IsNumber()) {
    fact.isNumber = true;
    fact.number = value.GetDouble();
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", fact.number);
    fact.text = text;
  }
  facts->push_back(std::move(fact));
}

// A summary text that Excel cannot hold (not UTF-8, too long) shown as
// far as it can be.
void MakeCellText(std::string* text) {
  for (size_t at = NotUtf8At(*text); at != std::string::npos; at = NotUtf8At(*text))
    (*text)[at] = '?';
  while (ExcelLength(*text) > kCellCharacters) {
    text->resize(text->size() - 1);
    while (!text->empty() && NotUtf8At(*text) != std::string::npos) text->pop_back();
  }
}

// The per-file table of a run of several inputs ("Files": one object per
// file) taken out of the summary onto a sheet of its own, where a reader
// finds a file a row, with the names its members flatten to as the
// columns; the summary sheet keeps one row that points there.
void TakeFilesTable(rapidjson::Document* summary, SummaryTable* table) {
  if (!summary->IsObject()) return;
  const auto files = summary->FindMember("Files");
  if (files == summary->MemberEnd() || !files->value.IsArray()) return;
  std::vector<std::vector<SummaryFact>> items;
  for (const auto& item : files->value.GetArray()) {
    if (!item.IsObject()) return;
    items.emplace_back();
    Flatten(item, "", &items.back());
  }
  table->sheet = "Files";
  for (const std::vector<SummaryFact>& facts : items) {
    std::vector<SummaryFact> row(table->columns.size());
    for (const SummaryFact& fact : facts) {
      size_t c = 0;
      while (c < table->columns.size() && table->columns[c] != fact.what) ++c;
      if (c == table->columns.size()) table->columns.push_back(fact.what);
      if (row.size() <= c) row.resize(c + 1);
      row[c] = fact;
    }
    table->rows.push_back(std::move(row));
  }
  const std::string pointer =
      std::to_string(items.size()) + " files, a row each on the sheet Files";
  files->value.SetString(pointer.c_str(), static_cast<rapidjson::SizeType>(pointer.size()),
                         summary->GetAllocator());
}

}  // namespace

Status XlsxSupported() { return XlsxBook::Supported(); }

std::string SheetLimitMessage(uint64_t limit) {
  return "the output has more than " + Thousands(limit) +
         " rows, more than an Excel sheet holds: write CSV (-o FILE.csv, with --excel for "
         "Excel), or split the input and group each part to a workbook of its own";
}

XlsxOutput::XlsxOutput(uint64_t rowLimit) : book_(new XlsxBook), rowLimit_(rowLimit) {}

XlsxOutput::~XlsxOutput() = default;

Status XlsxOutput::Open(const std::string& path, const std::string& name) {
  SetName(name);
  return book_->Open(path);
}

bool XlsxOutput::TakeRow() {
  if (row_.size() < width_ + 1) row_.resize(width_ + 1);
  row_[width_++].swap(cell_);
  cell_.clear();
  if (header_) {
    header_ = false;
    if (width_ > kSheetColumns) {
      Fail("the output has " + Thousands(width_) + " columns, more than an Excel sheet holds (" +
           Thousands(kSheetColumns) + "): keep fewer columns, or write CSV (-o FILE.csv)");
      return false;
    }
  } else if (++rows_ > rowLimit_) {
    overLimit_ = true;
    Fail(SheetLimitMessage(rowLimit_));
    return false;
  }
  for (size_t c = 0; c < width_; ++c) {
    const std::string& cell = row_[c];
    std::string problem;
    if (const size_t at = NotUtf8At(cell); at != std::string::npos) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(cell[at]));
      problem = "is not UTF-8 text (byte " + std::string(byte) + " at " + std::to_string(at + 1) +
                "), and a workbook holds text only";
    } else if (ExcelLength(cell) > kCellCharacters) {
      problem = "holds more than " + Thousands(kCellCharacters) +
                " characters, more than an Excel cell holds";
    }
    if (!problem.empty()) {
      Fail("the cell of row " + std::to_string(rows_ + 1) + ", column " + std::to_string(c + 1) +
           ", " + problem + ": write CSV (-o FILE.csv) to keep it");
      return false;
    }
  }
  const std::string failed = book_->WriteRow(rows_, row_, width_);
  width_ = 0;
  if (!failed.empty()) {
    Fail(failed);
    return false;
  }
  return true;
}

bool XlsxOutput::Write(std::string_view csv) {
  if (failed()) return false;
  // The run's own CSV: a cell is quoted whole, with its quotes doubled.
  for (const char c : csv) {
    if (inQuotes_) {
      if (c == '"') {
        inQuotes_ = false;
        afterQuote_ = true;
      } else {
        cell_.push_back(c);
      }
      continue;
    }
    if (c == '"') {
      if (afterQuote_) cell_.push_back('"');
      inQuotes_ = true;
      afterQuote_ = false;
      continue;
    }
    afterQuote_ = false;
    if (c == ',') {
      if (row_.size() < width_ + 1) row_.resize(width_ + 1);
      row_[width_++].swap(cell_);
      cell_.clear();
    } else if (c == '\n') {
      if (!TakeRow()) return false;
    } else {
      cell_.push_back(c);
    }
  }
  return true;
}

bool XlsxOutput::Finish(const std::string& summaryJson) {
  std::vector<SummaryFact> facts;
  SummaryTable files;
  rapidjson::Document summary;
  if (!summary.Parse(summaryJson.c_str()).HasParseError()) {
    TakeFilesTable(&summary, &files);
    Flatten(summary, "", &facts);
  }
  for (SummaryFact& fact : facts) {
    MakeCellText(&fact.what);
    MakeCellText(&fact.text);
  }
  for (std::string& column : files.columns) MakeCellText(&column);
  for (std::vector<SummaryFact>& row : files.rows) {
    for (SummaryFact& cell : row) MakeCellText(&cell.text);
  }
  const std::string failed = book_->Close(rows_, row_.size(), facts, files);
  if (!failed.empty()) {
    if (!this->failed()) Fail(failed);
    return false;
  }
  return !this->failed();
}

uint64_t CountCsvRows(int fd, char delimiter, uint64_t stopAfter) {
  // A record takes a line at least: as few lines as the limit allows settle
  // it.
  std::vector<char> buffer(1 << 20);
  uint64_t lines = 0;
  bool open = false;  // the last line has no line feed yet
  while (lines <= stopAfter + 1) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    for (const char* p = buffer.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', buffer.data() + n - p))) != nullptr;
         ++p) {
      ++lines;
    }
    open = buffer[static_cast<size_t>(n) - 1] != '\n';
  }
  if (open) ++lines;
  if (lines <= stopAfter + 1) return lines == 0 ? 0 : lines - 1;
  // More lines than that: cells that hold line ends may make them fewer
  // records.
  // (Unread, the run's own check decides.)
  if (lseek(fd, 0, SEEK_SET) != 0) return 0;
  FdSource source(fd);
  CsvReader reader(source, delimiter);
  CsvRecord record;
  uint64_t records = 0;
  while (records <= stopAfter + 1 && reader.Next(&record)) ++records;
  return records == 0 ? 0 : records - 1;
}

}  // namespace zeb
