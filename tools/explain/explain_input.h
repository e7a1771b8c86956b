// Turns the input of `zeb explain` into the one request to explain: a JSON
// request as it stands, one request picked from JSON Lines, or the rows of
// one spell of a CSV input (read as the batch host reads it, through
// rows/episode_rows.h).
#ifndef ZEB_TOOLS_EXPLAIN_EXPLAIN_INPUT_H_
#define ZEB_TOOLS_EXPLAIN_EXPLAIN_INPUT_H_

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/schema_info.h"
#include "rows/column_names.h"
#include "rows/input_source.h"
#include "tools/explain/trail.h"

#include "base/status.h"

namespace zeb {

struct ExplainInput {
  std::optional<std::string> mode;     // set: the input is CSV, grouped in this mode
  std::optional<std::string> spell;    // pick the spell (or request) with this Id
  SchemaInfo schema;                   // CSV: the plug-in's schema, for the columns
  bool asWritten = false;              // CSV: cells sent as they stand (see zeb group)
  std::vector<ColumnMapEntry> rename;  // CSV: the column map (--rename, --columns)
  std::string name;                    // the input as the notes on its columns name it
};

// A usage error when the input holds no request, several
// without --spell to choose, none with the chosen Id, or CSV whose header
// cannot be read. A text that is not JSON at all is passed on as the
// request: the explanation then shows what the plug-in makes of it. CSV rows
// that cannot be read are left out, as zeb group leaves them out, each with
// a line in *skipped (when given). What zeb group says of a CSV header (the
// columns the mode does not read, the mode the columns fit) goes to *notes
// (when given), one line each.
Status RequestFromInput(const std::string& text, const ExplainInput& input, std::string* request,
                        std::vector<std::string>* skipped = nullptr,
                        std::vector<std::string>* notes = nullptr);

// The same for CSV read from source (separated by delimiter) to its end,
// holding only the rows of the spell asked for, so that memory follows the
// spell, not the input. After the spell's rows the input is read only to
// find the rows with the same SpellId that come back later (their lines go
// to *rows, when given, with those of the spell's own rows); rows there
// that cannot be read are not reported.
Status RequestFromCsv(ByteSource& source, char delimiter, const ExplainInput& input,
                      std::string* request, std::vector<std::string>* skipped = nullptr,
                      std::vector<std::string>* notes = nullptr, SpellRows* rows = nullptr);

}  // namespace zeb

#endif  // ZEB_TOOLS_EXPLAIN_EXPLAIN_INPUT_H_
