// Episodes as CSV rows: how a header's columns map to request fields, the
// request built from the rows of one spell, and the output rows made from
// the plug-in's response. Pure functions; any thread.
#ifndef ZEB_HOST_CSV_SPELLS_H_
#define ZEB_HOST_CSV_SPELLS_H_

#include <rapidjson/document.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/run_summary.h"
#include "host/schema_info.h"

namespace zeb {

// Column roles, from the header row:
// - "SpellId": ties rows to their spell; also each episode's "SpellId".
// - "Id": the episode's id.
// - a list field ("Diagnosis", "Procedure", any "stringarray" of the schema,
//   and those names followed by "Old") either as one column per position,
//   NAME_1, NAME_2, ..., or as one column NAME of codes separated by ';'.
// - any other named column: a single-valued episode field.
// - a column with an empty name is ignored.
struct CsvLayout {
  struct Single {
    size_t column;
    std::string name;
  };
  struct ListColumns {
    std::string name;
    int joinedColumn = -1;       // NAME, codes separated by ';'
    std::vector<int> positions;  // NAME_1 is positions[0]; -1 for a gap
  };

  size_t width = 0;  // header cells
  int spellIdColumn = -1;
  int idColumn = -1;
  std::vector<Single> singles;  // in column order; "SpellId" and "Id" included
  std::vector<ListColumns> lists;  // in order of first appearance
};

// False with a message for a header that cannot be read unambiguously (a
// name twice, a list given both ways, a position of 0).
bool BuildCsvLayout(const std::vector<std::string>& header, const std::set<std::string>& listFields,
                    CsvLayout* layout, std::string* error);

// The cells of one row; the views stay valid while the batch holding them.
using RowCells = std::vector<std::string_view>;

// Appends the request of one spell: {"Group":mode,"Spell":{"Id":spellId,
// "Episodes":[...]}} with one episode per row. An empty cell leaves its field
// out; an empty spellId leaves out the spell's "Id".
void AppendCsvRequest(const CsvLayout& layout, std::string_view mode, std::string_view spellId,
                      const std::vector<const RowCells*>& rows, std::string* out);

// The output header: SpellId,Id,Spell.Success,Spell.<spell outputs>,Success,
// <episode outputs>,Errors.
std::string CsvOutputHeader(const SchemaMode& mode);

// One input row of a spell as the output writer sees it.
struct UnitRow {
  const RowCells* cells = nullptr;
  int64_t line = 0;
  std::string_view error;  // non-empty: the row could not be read and was not grouped
};

// Appends one output row per row, in order. response is the parsed response
// for the rows without error, in the same order (nullptr when the plug-in
// gave none). Counts the spell, its episodes and their errors into stats.
void AppendCsvRows(const SchemaMode& mode, const CsvLayout& layout, std::string_view spellId,
                   const std::vector<UnitRow>& rows, const rapidjson::Value* response,
                   NpocLevel npocLevel, std::string* out, RunStats* stats);

// "Field: Message [Value] (Index)", the bracketed parts only when not empty.
void AppendErrorText(const rapidjson::Value& error, std::string* out);

}  // namespace zeb

#endif  // ZEB_HOST_CSV_SPELLS_H_
