// The six reference tables as files: name, reader format, the record width
// each loader accepts and what its columns hold. Declared here once, next
// to the loaders that read them; the table check, the fuzzers and the tests
// read these declarations rather than repeating them. Constant data, safe
// from any thread.
#ifndef ZEB_REFDATA_TABLE_LAYOUT_H_
#define ZEB_REFDATA_TABLE_LAYOUT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "refdata/encrypted_table_reader.h"

namespace zeb {

// The tables in loading order: each may look names up in those before it.
enum class TableId : uint8_t {
  ValidationLists,
  Lists,
  RuleDefs,
  TriggerAndRulesToHrg,
  ServiceLineToNPoC,
  ServiceLineToOutputCode,
};
inline constexpr size_t kTableCount = 6;

struct TableLayout {
  TableId id;
  const char* fileName;  // e.g. "Lists.csv.enc", put right after the directory text
  TableFormat format;
  // Records are read while their width is `width` (or at least `width`,
  // with orMore); the first of another width ends the table.
  int width;
  bool orMore;
  // What each column holds, for messages ("from", "threshold").
  std::array<const char*, 8> columns;
  // What a table's first column names ("lists", "rules"); empty for the
  // two mapping tables.
  const char* namesLabel;

  bool Accepts(int recordWidth) const {
    return orMore ? recordWidth >= width : recordWidth == width;
  }
  // "2", "8 or more".
  std::string WidthText() const { return std::to_string(width) + (orMore ? " or more" : ""); }
};

inline constexpr std::array<TableLayout, kTableCount> kTableLayouts = {{
    {TableId::ValidationLists,
     "ValidationLists.csv.enc",
     TableFormat{},
     2,
     false,
     {"list", "permitted value"},
     "lists"},
    {TableId::Lists, "Lists.csv.enc", TableFormat{}, 3, false, {"list", "code", "value"}, "lists"},
    {TableId::RuleDefs,
     "RuleDefs.csv.enc",
     TableFormat{},
     7,
     false,
     {"rule", "operator", "data item", "from", "to", "threshold", "list"},
     "rules"},
    // The first line is a heading and never read.
    {TableId::TriggerAndRulesToHrg,
     "TriggerAndRulesToHrg.csv.enc",
     TableFormat{true, ',', '"'},
     8,
     true,
     {"grouping set", "variant", "order key", "entry rule", "service line", "", "gate rule", ""},
     "grouping sets"},
    {TableId::ServiceLineToNPoC,
     "ServiceLineToNPoC.csv.enc",
     TableFormat{},
     2,
     false,
     {"service line", "programme of care"},
     ""},
    {TableId::ServiceLineToOutputCode,
     "ServiceLineToOutputCode.csv.enc",
     TableFormat{},
     2,
     false,
     {"service line", "output code"},
     ""},
}};

inline constexpr const TableLayout& LayoutOf(TableId id) {
  return kTableLayouts[static_cast<size_t>(id)];
}

// The six file names, in loading order.
inline constexpr const char* kValidationListsFile = LayoutOf(TableId::ValidationLists).fileName;
inline constexpr const char* kListsFile = LayoutOf(TableId::Lists).fileName;
inline constexpr const char* kRuleDefsFile = LayoutOf(TableId::RuleDefs).fileName;
inline constexpr const char* kTriggerAndRulesToHrgFile =
    LayoutOf(TableId::TriggerAndRulesToHrg).fileName;
inline constexpr const char* kServiceLineToNPoCFile = LayoutOf(TableId::ServiceLineToNPoC).fileName;
inline constexpr const char* kServiceLineToOutputCodeFile =
    LayoutOf(TableId::ServiceLineToOutputCode).fileName;
inline constexpr const char* kTableFiles[] = {kValidationListsFile,   kListsFile,
                                              kRuleDefsFile,          kTriggerAndRulesToHrgFile,
                                              kServiceLineToNPoCFile, kServiceLineToOutputCodeFile};

// A table's records in the order its loader takes them, each with the line
// it starts on. Next stops where the loader stops: at the end, or at the
// first record whose width the layout does not accept (left in fields(),
// its width in width()).
class TableRows {
 public:
  // REQUIRES: reader was opened with layout's format and outlives this.
  TableRows(EncryptedTableReader& reader, const TableLayout& layout)
      : reader_(reader), layout_(layout), nextLine_(layout.format.skipFirstLine ? 2 : 1) {}

  bool Next() {
    if (ended_) return false;
    width_ = reader_.ReadRecord();
    if (width_ == 0) return End();
    line_ = nextLine_;
    // A quoted cell may span lines.
    for (const std::string& field : reader_.recordFields()) {
      nextLine_ += std::count(field.begin(), field.end(), '\n');
    }
    ++nextLine_;
    if (!layout_.Accepts(width_)) return End();
    return true;
  }

  const std::vector<std::string>& fields() const { return reader_.recordFields(); }
  int width() const { return width_; }
  int64_t line() const { return line_; }
  EncryptedTableReader& reader() { return reader_; }

 private:
  bool End() {
    ended_ = true;
    return false;
  }

  EncryptedTableReader& reader_;
  const TableLayout& layout_;
  int64_t line_ = 0;
  int64_t nextLine_;
  int width_ = 0;
  bool ended_ = false;
};

}  // namespace zeb

#endif  // ZEB_REFDATA_TABLE_LAYOUT_H_
