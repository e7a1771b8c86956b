// rows/: rows of an input and what they become: the CSV and line readers,
// the mapping between rows of cells and requests and responses, the step
// that groups one spell, the spells' order, the run's warning texts and its
// counts. Reaches the plug-in only through client/'s loader and
// plugin/include/zeb_plugin.h; uses base/ and client/. Used by batch/
// (zeb group), tools/ (zeb explain), frames/ (the frame grouping of the
// Python and R packages), python/module/, r/ and the tests.
//
// Episodes as rows of cells: the one mapping from a table (a header and rows
// of cells) to grouping requests, and from the plug-in's responses back to
// output rows. `zeb group` and `zeb explain` read CSV through it, and a host
// that holds a table in memory (a data frame, say) groups it through the
// same RowMapping (and GroupRowTable, spell_grouper.h), so that every way in reads the
// columns, trims and upper-cases the values and lays out the output alike.
//
// The rules, in one place:
// - Column roles, from the header: "SpellId" ties consecutive rows to one
//   spell (its "Id") and is each episode's "SpellId"; "Id" is the episode's
//   id; a list field (every "stringarray" of the schema, and those names
//   followed by "Old") is either one column per position, NAME_1, NAME_2,
//   ..., sent up to the last non-empty one, or one column NAME of codes
//   separated by ';'; any other named column is a single-valued episode
//   field, left out when its cell is empty; a column with an empty name is
//   ignored.
// - Names: a column is read as the field it names exactly, else as the one
//   field its name matches as people write it (column_names.h: "SPELLID",
//   "diagnosis 01"), else by its own name; a column map (RowOptions::rename)
//   says outright which field a column holds. Two columns read as one field
//   are refused, naming both.
// - Spells: consecutive rows with the same SpellId; a row whose SpellId is
//   empty is a spell of its own without an "Id"; without a SpellId column
//   every row is a spell of its own, named after its Id.
// - Values: unless asWritten, spaces and tabs around every cell are dropped
//   and the fields the schema marks "uppercase" are upper-cased (ASCII);
//   nothing else is changed. Each value changed is counted.
// - Output: one row per input row: SpellId, Id, Spell.Success, Spell.<each
//   spell output of the mode>, Success, <each episode output>, Errors, then
//   the kept input columns as they stand (a kept name that is already an
//   output column is shown as "Input.NAME").
// Built once per header; const afterwards, so any number of threads may use
// one mapping at once.
#ifndef ZEB_ROWS_EPISODE_ROWS_H_
#define ZEB_ROWS_EPISODE_ROWS_H_

#include <rapidjson/document.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/loaded_plugin.h"
#include "client/schema_info.h"
#include "rows/column_names.h"
#include "rows/run_stats.h"
#include "rows/spell_order.h"

#include "base/status.h"

namespace zeb {

// The cells of one row; the views must outlive their use.
using RowCells = std::vector<std::string_view>;

struct RowOptions {
  RowOptions() = default;
  explicit RowOptions(std::string modeName) : mode(std::move(modeName)) {}

  std::string mode;                    // a mode of the schema (any case; see SchemaInfo::Find)
  bool asWritten = false;              // send every cell exactly as it stands
  std::vector<std::string> keep;       // input columns carried to the output, in this order
  bool keepAll = false;                // every input column carried, in input order
  std::vector<ColumnMapEntry> rename;  // columns read as the fields named, whatever their names
  // A kept name this header lacks is an empty column of the output, listed
  // in missingKept(), instead of an error (a run of several files, some of
  // which have it); each name of keep is then a column of its own.
  bool keepAbsentEmpty = false;
  // The header is a data frame's columns, whose options are keyword
  // arguments: errors say keep= for --keep, and name the frame.
  bool frame = false;
  // A frame's header that names nothing the mode reads: what a file read
  // without its header has for names, in the frame's language.
  std::string unnamedFrame = "a file read with header=None has the numbers 0, 1, ... for names";
  // zeb columns: a header that names no column the mode reads is described
  // all the same.
  bool describeOnly = false;
};

// A named header column that grouping in the chosen mode does not read.
struct ColumnNote {
  std::string name;
  std::string suggestion;  // the likely intended name, or empty
  bool kept = false;       // carried to the output all the same
  size_t column = 0;       // in the header
};

// A column read as a field it does not name exactly.
struct ColumnReading {
  std::string column;
  std::string field;
  bool mapped = false;  // by the column map, not matched by its name
};

// Where an output row's text goes: a CSV line, or cells of an in-memory table.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void Cell(std::string_view text) = 0;
  virtual void EndRow() = 0;
};

// The offset of the first byte of text that does not belong to UTF-8
// text, or npos.
size_t NotUtf8At(std::string_view text);

// How CSV output is written: the separator and the line end (comma and LF
// unless asked otherwise).
struct CsvStyle {
  char delimiter = ',';
  bool crlf = false;
};

// Appends rows to a CSV text in a style.
class CsvRowWriter : public RowWriter {
 public:
  explicit CsvRowWriter(std::string* out, CsvStyle style = {}) : out_(out), style_(style) {}
  void Cell(std::string_view text) override;
  void EndRow() override;

 private:
  std::string* out_;
  CsvStyle style_;
  bool first_ = true;
};

// The output columns of a response: the spell and episode outputs of a
// mode, or of every mode at once (for responses of mixed modes).
struct OutputColumns {
  std::vector<SchemaField> spellFields;
  std::vector<SchemaField> episodeFields;

  static OutputColumns Of(const SchemaMode& mode);
  static OutputColumns Union(const SchemaInfo& schema);
  // SpellId, Id, Spell.Success, Spell.<spell fields>, Success, <episode fields>, Errors.
  std::vector<std::string> Names() const;
};

// One row of a spell as the output side sees it.
struct UnitRow {
  const RowCells* cells = nullptr;
  int64_t line = 0;        // in the input, for messages
  std::string_view error;  // non-empty: the row could not be read and was not grouped
  std::string_view input;  // the input's name when a run reads several (messages say "NAME line N")
};

// "line N" of a row, as messages name it: "NAME line N" when the row's
// input is named (a run of several inputs).
std::string LineOf(const UnitRow& row);
std::string LineOf(std::string_view input, int64_t line);

// Where the DominantNpoc counts of a response are taken.
NpocLevel NpocLevelOf(const SchemaMode& mode);

class RowMapping {
 public:
  // A usage error for a header that cannot be read unambiguously (a name
  // twice, two columns read as one field, a list given both ways, a
  // position of 0), an unknown mode, a kept or mapped column that the
  // header does not have, or a map to a field the mode does not read.
  static Status Build(const SchemaInfo& schema, const std::vector<std::string>& header,
                      const RowOptions& options, RowMapping* mapping);

  const std::string& mode() const { return mode_.name; }  // as the schema names it
  size_t width() const { return header_.size(); }
  const std::vector<std::string>& header() const { return header_; }
  // Every named column grouping does not read, in header order.
  const std::vector<ColumnNote>& unread() const { return unread_; }
  // Every column read as a field it does not name exactly, in header order.
  const std::vector<ColumnReading>& readings() const { return readings_; }
  // The field each column is read as (its own name when it is not a field).
  const std::vector<std::string>& fields() const { return fields_; }
  // A mode the columns fit better than the chosen one (a NAC file grouped
  // as APC, say), or empty.
  const std::string& betterMode() const { return betterMode_; }
  // The columns of the header that belong to betterMode() only.
  const std::vector<std::string>& betterModeColumns() const { return betterModeColumns_; }
  // The kept names this header lacks (RowOptions::keepAbsentEmpty), and
  // the input column of each output column kept, by its name in the input.
  const std::vector<std::string>& missingKept() const { return missingKept_; }
  const std::vector<std::string>& keptNames() const { return keptNames_; }

  // What is wrong with a row of the wrong width or with a zero byte in a
  // cell, or empty.
  std::string RowProblem(const RowCells& row) const;
  // A cell of a field the mode reads that is not UTF-8 text (the plug-in
  // reads text), named with its column; or empty. Other columns, kept ones
  // too, may hold any bytes.
  std::string EncodingProblem(const RowCells& row) const;

  // The spell a row belongs to (its SpellId, or its Id without a SpellId
  // column; trimmed unless as written) and whether further rows with the
  // same key join it.
  struct SpellKey {
    std::string_view id;
    bool ties = false;
  };
  SpellKey KeyOf(const RowCells& row) const;

  // Appends the request of one spell: {"Group":mode,"Spell":{"Id":spellId,
  // "Episodes":[...]}}, one episode per row; an empty spellId leaves out the
  // spell's "Id". Values changed are counted into *stats (when given).
  void AppendRequest(std::string_view spellId, const std::vector<const RowCells*>& rows,
                     std::string* out, RunStats* stats) const;

  // The output column names: OutputColumns of the mode, then the kept ones.
  std::vector<std::string> OutputHeader() const;
  const OutputColumns& outputColumns() const { return output_; }

  // Writes one output row per row, in order, and counts the spell into
  // *stats. response is the parsed response for the rows without error, in
  // the same order (nullptr when the plug-in gave none).
  void WriteOutputRows(std::string_view spellId, const std::vector<UnitRow>& rows,
                       const rapidjson::Value* response, RowWriter& out, RunStats* stats) const;

  // The same counts without output rows (for an output of responses).
  void CountSpell(std::string_view spellId, const std::vector<UnitRow>& rows,
                  const rapidjson::Value* response, RunStats* stats) const;

 private:
  static constexpr size_t kNoColumn = static_cast<size_t>(-1);
  struct Single {
    size_t column;
    std::string name;
    bool uppercase;
  };
  struct ListColumns {
    std::string name;
    bool uppercase = false;
    int joinedColumn = -1;       // NAME, codes separated by ';'
    std::vector<int> positions;  // NAME_1 is positions[0]; -1 for a gap
  };
  struct ColumnRoles;
  // Build's stages, after the mode is found: the field each column is read
  // as, then, when the header names a column the mode reads, each column's
  // role, the kept columns, a better mode.
  Status NameColumns(const ColumnRoles& roles, const RowOptions& options);
  // The column a name given in the options means: that header name, a
  // column read as that field, or the one header name it matches.
  Status FindColumn(const std::string& name, const std::string& what, size_t* column) const;
  Status MapColumns(const ColumnRoles& roles, std::map<std::string, size_t>* seen);
  ListColumns& ListOf(const ColumnRoles& roles, const std::string& name,
                      std::map<std::string, size_t>* listIndex);
  Status KeepColumns(const RowOptions& options);
  void FindBetterMode(const SchemaInfo& schema, const std::map<std::string, size_t>& seen);

  std::string_view Value(std::string_view cell, bool uppercase, std::string* scratch,
                         RunStats* stats) const;
  std::string_view CellOf(const RowCells& row, int column) const;

  SchemaMode mode_;  // a copy: the mapping does not depend on the schema it came from
  NpocLevel npocLevel_ = NpocLevel::None;
  bool asWritten_ = false;
  std::vector<std::string> header_;
  std::vector<std::string> fields_;  // per column: the field it is read as
  std::vector<ColumnReading> readings_;
  int spellIdColumn_ = -1;
  int idColumn_ = -1;
  std::vector<Single> singles_;         // in column order; "SpellId" and "Id" included
  std::vector<ListColumns> lists_;      // in order of first appearance
  std::vector<size_t> keptColumns_;     // in output order; kNoColumn for a name the header lacks
  std::vector<std::string> keptNames_;  // likewise: the header's name, or the name given
  std::vector<std::string> missingKept_;
  std::vector<size_t> readColumns_;  // of the fields the mode reads, in header order
  OutputColumns output_;
  std::vector<ColumnNote> unread_;
  std::string betterMode_;
  std::vector<std::string> betterModeColumns_;
};

// Where spells begin, row by row, as `zeb group` splits a file, and a
// SpellId that comes back after other spells (counted into RunStats).
class SpellSplitter {
 public:
  explicit SpellSplitter(const RowMapping& mapping) : mapping_(&mapping) {}

  // A row that was read well: true when it begins a spell, whose id is then
  // spellId(). Without stats, the ids seen are not remembered (nothing
  // would be counted).
  bool Begins(const RowCells& row, RunStats* stats);
  // A row that could not be read stays in the open spell; true when there
  // is none and it begins one of its own, without an id.
  bool BeginsUnreadable();
  const std::string& spellId() const { return key_; }
  // The next input of a run of several begins: no spell is open (a spell
  // never spans two inputs), and the ids seen so far stay known, so that a
  // SpellId that goes on in it is counted as one that came back.
  void NextInput(const RowMapping& mapping) {
    mapping_ = &mapping;
    open_ = false;
  }

 private:
  const RowMapping* mapping_;
  bool open_ = false;
  bool ties_ = false;
  std::string key_;
  SpellOrderCheck order_;
};

// Writes the rows of one response of any mode (a JSON Lines request's) in
// the layout of columns: one row per episode, or one row for a response
// without episodes (its errors in Errors).
void WriteResponseRows(const OutputColumns& columns, const rapidjson::Value* response,
                       RowWriter& out);

// "Field: Message [Value] (Index)", the bracketed parts only when not empty.
void AppendErrorText(const rapidjson::Value& error, std::string* out);

}  // namespace zeb

#endif  // ZEB_ROWS_EPISODE_ROWS_H_
