// compare/: zeb diff, what moved between two grouped outputs: the outputs
// read back as records, the comparison joined on SpellId and episode Id,
// its move tables, the changed records, the text, the JSON and the page.
// Uses base/, platform/, client/ (the command's plumbing), rows/ (CSV and
// line reading, the layout of a response as output rows) and batch/ (the
// pending files and the progress line). Used by tools/ (the zeb program's
// table of commands) and python/module/ (zeb.diff).
//
// The records of a grouped output, as zeb group writes them (CSV, or JSON
// Lines of the plug-in's responses), or as a data frame holds them: the keys
// and the values a comparison looks at. One source per output, read by one
// thread.
#ifndef ZEB_COMPARE_GROUPED_RECORDS_H_
#define ZEB_COMPARE_GROUPED_RECORDS_H_

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "rows/csv.h"
#include "rows/input_source.h"

namespace zeb {

// The output columns a comparison reads, as zeb group names them.
enum ComparedValue : size_t {
  kSpellNpoc,         // Spell.DominantNpoc
  kSpellServiceLine,  // Spell.DominantServiceLine
  kNpoc,              // DominantNpoc
  kServiceLine,       // DominantServiceLine
  kServiceLines,      // ServiceLine (the list, joined with ';')
  kComparedValues
};
const char* ComparedColumnName(ComparedValue value);

// The mode an output's columns are of: APC outputs have the spell's
// values and the ServiceLine list, NAC outputs neither.
enum class OutputMode { kUnknown, kApc, kNac };
const char* OutputModeName(OutputMode mode);  // "APC", "NAC", "unknown"

// One output record: an episode's row, or the row of a response without
// episodes (its episode Id empty). A value the output leaves out is empty,
// as in the CSV.
struct GroupedRecord {
  std::string spellId;
  std::string id;
  std::array<std::string, kComparedValues> values;
  int64_t line = 0;  // where it starts in its file (a CSV line, a JSON Lines line)
};

class GroupedRecordSource {
 public:
  virtual ~GroupedRecordSource() = default;
  // The next record; false at the end, or on an error (then status() says
  // what it is).
  virtual bool Next(GroupedRecord* record) = 0;
  const Status& status() const { return status_; }
  OutputMode mode() const { return mode_; }
  const std::string& format() const { return format_; }  // "csv", "jsonl" or "frame"
  const std::string& name() const { return name_; }      // for messages: "OLD old.csv"
  const std::string& file() const { return file_; }      // "old.csv"
  // The input's bytes read so far (for the progress line); 0 for a frame.
  virtual uint64_t bytesRead() const { return 0; }

 protected:
  Status status_;
  OutputMode mode_ = OutputMode::kUnknown;
  std::string format_;
  std::string name_;
  std::string file_;
  void Name(const std::string& label, const std::string& file) {
    file_ = file;
    name_ = label.empty() ? file : file.empty() ? label : label + " " + file;
  }
};

// The columns of a CSV output's header (or a frame's): where each compared
// value stands, and the mode they are of. An error, naming the columns
// missing, for a header that is not one of zeb group's outputs.
struct OutputHeader {
  int spellId = -1;
  int id = -1;
  std::array<int, kComparedValues> values{};  // -1: not in this mode's output
  OutputMode mode = OutputMode::kUnknown;

  static Status Read(const std::vector<std::string>& names, OutputHeader* header);
  // Fills a record from a row of cells of this header (short rows give
  // empty values).
  void Fill(const std::vector<std::string_view>& cells, GroupedRecord* record) const;
};

// A CSV output: a header, then one row per episode. The separator is found
// from the header line, as zeb group finds it for its input.
class CsvRecordSource : public GroupedRecordSource {
 public:
  // REQUIRES: source starts at the output's first byte and outlives this.
  // The header is read at once: an error in status() when it is not an
  // output's.
  CsvRecordSource(ReplaySource& source, const std::string& label, const std::string& file);
  bool Next(GroupedRecord* record) override;
  uint64_t bytesRead() const override { return reader_ ? reader_->bytesConsumed() : 0; }

 private:
  ReplaySource& source_;
  std::unique_ptr<CsvReader> reader_;
  OutputHeader header_;
  CsvRecord row_;
  std::vector<std::string_view> cells_;
};

// JSON Lines of the plug-in's responses: each line's episodes are records,
// laid out as zeb group writes them as CSV rows. The mode is told by the
// first response with episodes (an APC episode always has its ServiceLine
// list; a NAC one never): the lines before it are held until then.
class JsonLinesRecordSource : public GroupedRecordSource {
 public:
  // REQUIRES: source outlives this. The mode is looked for at once: an
  // error in status() when a line is not a response.
  JsonLinesRecordSource(ByteSource& source, const std::string& label, const std::string& file);
  bool Next(GroupedRecord* record) override;
  uint64_t bytesRead() const override { return lines_.bytesConsumed(); }

 private:
  // Reads one line into pending_; false at the end or on an error.
  bool ReadLine();

  ByteSource& source_;
  LineReader lines_;
  std::deque<GroupedRecord> pending_;  // read, not yet returned
};

// A table of cells held in memory (a data frame): a header and its columns.
class CellTableSource : public GroupedRecordSource {
 public:
  // REQUIRES: the views outlive this. columns[c][r]; a column left empty
  // is read as empty cells (one the comparison does not need).
  CellTableSource(const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string_view>>& columns, size_t rows,
                  const std::string& label, const std::string& name);
  bool Next(GroupedRecord* record) override;

 private:
  const std::vector<std::vector<std::string_view>>& columns_;
  size_t rows_;
  size_t next_ = 0;
  OutputHeader header_;
  std::vector<std::string_view> cells_;
};

}  // namespace zeb

#endif  // ZEB_COMPARE_GROUPED_RECORDS_H_
