/*
 * Reads outputs of zeb group from CSV, JSON Lines or columns in memory into the same
 * GroupedRecord, so a comparison can treat the three alike. OutputHeader finds the columns by
 * name, tells APC from NAC and copies a row's cells into a record; the sources check a header with
 * it once and then fill records through it. Their Next returns false both at the end and on
 * failure, and status_ tells the two apart. A constructor can already leave a failure there, so
 * the status matters before the first record too.
 */
#include "compare/grouped_records.h"

#include <rapidjson/document.h>

#include <algorithm>

#include "rows/episode_rows.h"

namespace zeb {
namespace {

// A JSON Lines output's first lines are looked through this far for a
// response with episodes, which tells the mode.
constexpr size_t kModeLookahead = 10000;

// The layout zeb group writes responses of either mode in as CSV rows.
const OutputColumns& ResponseColumns() {
  // JSON responses are laid out as rows by these columns and then read like a CSV output. The
  // layout must therefore keep the columns OutputHeader::Read asks for, the three APC ones
  // included.
  static const OutputColumns columns{
      {SchemaField{"DominantNpoc"}, SchemaField{"DominantServiceLine"}},
      {SchemaField{"DominantNpoc"}, SchemaField{"DominantServiceLine"},
       SchemaField{"ServiceLine", /*list=*/true}}};
  return columns;
}

// Collects one row's cells.
class CellCollector : public RowWriter {
 public:
  // Copies the text, so the collected rows do not depend on the writer's buffers.
  void Cell(std::string_view text) override { row_.emplace_back(text); }
  void EndRow() override {
    rows_.push_back(std::move(row_));
    // A moved-from vector has an unspecified content; clearing it makes sure the next row starts
    // empty.
    row_.clear();
  }
  std::vector<std::vector<std::string>>& rows() { return rows_; }

 private:
  std::vector<std::string> row_;
  std::vector<std::vector<std::string>> rows_;
};

// Keeps an error message short for a wide table: 13 names give the first 12 and then ", ...".
std::string Listed(const std::vector<std::string>& names) {
  constexpr size_t kShown = 12;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kShown; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > kShown) text += ", ...";
  return text;
}

}  // namespace

// These strings are both the labels in the reports and the header names OutputHeader::Read
// searches for, so changing one changes which files are accepted.
const char* ComparedColumnName(ComparedValue value) {
  switch (value) {
    case kSpellNpoc:
      return "Spell.DominantNpoc";
    case kSpellServiceLine:
      return "Spell.DominantServiceLine";
    case kNpoc:
      return "DominantNpoc";
    case kServiceLine:
      return "DominantServiceLine";
    case kServiceLines:
    // The number of compared values, used as a loop bound, and not a column itself; it is listed
    // so that the switch covers it.
    case kComparedValues:
      break;
  }
  return "ServiceLine";
}

const char* OutputModeName(OutputMode mode) {
  switch (mode) {
    case OutputMode::kApc:
      return "APC";
    case OutputMode::kNac:
      return "NAC";
    case OutputMode::kUnknown:
      break;
  }
  return "unknown";
}

// Stores the position of each column, or -1 where it is absent; names must match exactly, and the
// first of two equal names wins. The messages start with "is not" or the like because the callers
// put the file's name in front.
Status OutputHeader::Read(const std::vector<std::string>& names, OutputHeader* header) {
  auto find = [&](const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  };
  header->spellId = find("SpellId");
  header->id = find("Id");
  for (size_t v = 0; v < kComparedValues; ++v)
    header->values[v] = find(ComparedColumnName(static_cast<ComparedValue>(v)));
  std::vector<std::string> missing;
  // These four are needed in either mode. Missing ones are gathered first so that one message
  // names them together.
  for (const char* name : {"SpellId", "Id", "DominantNpoc", "DominantServiceLine"}) {
    if (find(name) < 0) missing.push_back(name);
  }
  if (!missing.empty()) {
    return Status::Usage(std::string("is not an output of zeb group: it has no column") +
                         (missing.size() > 1 ? "s " : " ") + Listed(missing) +
                         " (its columns: " + Listed(names) + ")");
  }
  // The APC columns come together: some without the others is a table of
  // another making.
  const int apc[] = {header->values[kSpellNpoc], header->values[kSpellServiceLine],
                     header->values[kServiceLines]};
  const auto present = std::count_if(std::begin(apc), std::end(apc), [](int c) { return c >= 0; });
  if (present != 0 && present != 3) {
    return Status::Usage(
        "is not an output of zeb group: it has some of the APC columns Spell.DominantNpoc, "
        "Spell.DominantServiceLine and ServiceLine but not all");
  }
  // Just 3 or 0 can reach this line: a file with one or two of the APC columns was refused above.
  header->mode = present == 3 ? OutputMode::kApc : OutputMode::kNac;
  return Status();
}

// A column at -1, or beyond the end of a short row, gives an empty value, so a NAC record has
// empty APC values. The fields are overwritten, which lets a caller reuse one record; the line
// number is left for the caller to set.
void OutputHeader::Fill(const std::vector<std::string_view>& cells, GroupedRecord* record) const {
  auto cell = [&](int column) {
    return column >= 0 && static_cast<size_t>(column) < cells.size() ? cells[column]
                                                                     : std::string_view();
  };
  record->spellId.assign(cell(spellId));
  record->id.assign(cell(id));
  for (size_t v = 0; v < kComparedValues; ++v) record->values[v].assign(cell(values[v]));
}

CsvRecordSource::CsvRecordSource(ReplaySource& source, const std::string& label,
                                 const std::string& file)
    : source_(source) {
  format_ = "csv";
  Name(label, file);
  const std::string& name = name_;
  // The delimiter is judged from a peek of 65,536 bytes, before the reader takes the header row
  // from the same source.
  reader_ = std::make_unique<CsvReader>(source, DetectCsvDelimiter(source.Peek(1 << 16)));
  if (!reader_->Next(&row_)) {
    // A failed read also looks like a file without rows, so the source is asked first; otherwise
    // an I/O error would be reported as an empty file.
    status_ = source.failed() ? Status::Io("cannot read " + name + ": " + source.failure())
                              : Status::Usage(name + " is empty: it is not an output of zeb group");
    return;
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < row_.size(); ++i) names.push_back(row_[i]);
  if (Status read = OutputHeader::Read(names, &header_); !read.ok()) {
    status_ = Status::Usage(name + " " + read.message());
    return;
  }
  mode_ = header_.mode;
}

bool CsvRecordSource::Next(GroupedRecord* record) {
  if (!status_.ok()) return false;
  if (!reader_->Next(&row_)) {
    if (source_.failed()) status_ = Status::Io("cannot read " + name_ + ": " + source_.failure());
    return false;
  }
  // A malformed row ends the reading for good: with status_ set, later calls return false at the
  // top.
  if (!row_.error.empty()) {
    status_ = Status::Usage(name_ + ": line " + std::to_string(row_.line) + ": " + row_.error +
                            ": the file is not an output of zeb group");
    return false;
  }
  // The cells are gathered afresh because row_ is reused for each row. Fill copies them into the
  // record, which then outlives the next read.
  cells_.clear();
  for (size_t i = 0; i < row_.size(); ++i) cells_.emplace_back(row_[i]);
  header_.Fill(cells_, record);
  record->line = row_.line;
  return true;
}

JsonLinesRecordSource::JsonLinesRecordSource(ByteSource& source, const std::string& label,
                                             const std::string& file)
    : source_(source), lines_(source) {
  format_ = "jsonl";
  Name(label, file);
  // Reads ahead until an episode shows the mode or kModeLookahead records are waiting. The limit
  // is on records in pending_, and a response may add several. Nothing read here is lost, as Next
  // hands out pending_ first. If the mode is still unknown afterwards, a later ReadLine can set
  // it.
  while (mode_ == OutputMode::kUnknown && pending_.size() < kModeLookahead && ReadLine()) {
  }
}

// Takes one non-blank line and queues its records. True means that a response was read, even if it
// gave no records; false means the end or a failure.
bool JsonLinesRecordSource::ReadLine() {
  std::string_view line;
  while (status_.ok() && lines_.Next(&line)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    rapidjson::Document response;
    response.Parse(line.data(), line.size());
    const int64_t number = lines_.lineNumber();
    // The order of the tests matters: HasMember may be asked of an object alone, so parse errors
    // and other JSON types must be ruled out first. The same goes for the request test below,
    // which gives a clearer message when the input was passed in place of the output.
    if (response.HasParseError() || !response.IsObject() || !response.HasMember("Success")) {
      const bool request = !response.HasParseError() && response.IsObject() &&
                           response.HasMember("Group") && response.HasMember("Spell");
      status_ = Status::Usage(name_ + ": line " + std::to_string(number) + " is " +
                              (request ? "a grouping request: the file is an input of zeb group, "
                                         "not its output"
                                       : "not a response of the plug-in: the file is not an "
                                         "output of zeb group"));
      return false;
    }
    // The first response with a non-empty Episodes array settles the mode by whether its first
    // episode has a ServiceLine. Responses without episodes say nothing about it and are passed
    // over.
    auto episodes = response.FindMember("Episodes");
    if (mode_ == OutputMode::kUnknown && episodes != response.MemberEnd() &&
        episodes->value.IsArray() && !episodes->value.Empty()) {
      const rapidjson::Value& first = episodes->value[0];
      mode_ =
          first.IsObject() && first.HasMember("ServiceLine") ? OutputMode::kApc : OutputMode::kNac;
    }
    CellCollector rows;
    WriteResponseRows(ResponseColumns(), &response, rows);
    // Built once, on first use, and shared by later lines; kHeader is made from kNames and so must
    // come after it.
    static const std::vector<std::string> kNames = ResponseColumns().Names();
    static const OutputHeader kHeader = [] {
      OutputHeader header;
      (void)OutputHeader::Read(kNames, &header);
      return header;
    }();
    std::vector<std::string_view> cells;
    for (const std::vector<std::string>& row : rows.rows()) {
      // Views into the collector's rows, which live until the end of this line's work; Fill copies
      // them before that.
      cells.assign(row.begin(), row.end());
      GroupedRecord record;
      kHeader.Fill(cells, &record);
      // Records of one response share its line number.
      record.line = number;
      pending_.push_back(std::move(record));
    }
    return true;
  }
  if (status_.ok() && source_.failed())
    status_ = Status::Io("cannot read " + name_ + ": " + source_.failure());
  return false;
}

bool JsonLinesRecordSource::Next(GroupedRecord* record) {
  while (pending_.empty()) {
    if (!ReadLine()) return false;
  }
  *record = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

CellTableSource::CellTableSource(const std::vector<std::string>& header,
                                 const std::vector<std::vector<std::string_view>>& columns,
                                 size_t rows, const std::string& label, const std::string& name)
    : columns_(columns), rows_(rows) {
  format_ = "frame";
  Name(label, name);
  if (Status read = OutputHeader::Read(header, &header_); !read.ok()) {
    status_ = Status::Usage(name_ + " " + read.message());
    return;
  }
  mode_ = header_.mode;
  // One cell per header name, the size Next relies on when it fills them.
  cells_.resize(header.size());
}

bool CellTableSource::Next(GroupedRecord* record) {
  if (!status_.ok() || next_ >= rows_) return false;
  // Gathers one row across the columns. A column shorter than the row count gives an empty cell
  // instead of a read past its end.
  for (size_t c = 0; c < columns_.size() && c < cells_.size(); ++c)
    cells_[c] = columns_[c].size() > next_ ? columns_[c][next_] : std::string_view();
  header_.Fill(cells_, record);
  record->line = static_cast<int64_t>(next_++);  // a frame's rows are numbered from 0, as iloc
  return true;
}

}  // namespace zeb
