// What a run over rows of cells warns of, worded once for every host that
// reads such rows: `zeb group` (a CSV file), `zeb explain` (the CSV rows of a
// spell) and the Python and R packages (a data frame, through frames/). The
// texts differ only in how they name the input and the options (--mode NAC
// on the command line, mode="NAC" for a frame), which the audience says.
#ifndef ZEB_ROWS_RUN_WARNINGS_H_
#define ZEB_ROWS_RUN_WARNINGS_H_

#include <string>
#include <utility>
#include <vector>

#include "rows/episode_rows.h"
#include "rows/run_stats.h"

namespace zeb {

struct WarningAudience {
  // zeb group's: input is the path given, "-" for standard input.
  static WarningAudience Group(const std::string& input);
  // zeb explain's, which has no options to keep columns: input as given.
  static WarningAudience Explain(const std::string& input);
  // A data frame's caller, who passes options as keyword arguments.
  static WarningAudience Frame();

  bool commandLine = false;
  bool keepOptions = false;  // the command line has --keep and --strict-columns
  std::string input;         // as a warning names it: "episodes.csv", "standard input", "the frame"
};

// A column the mode does not read, as the warnings show it:
// "NAME (did you mean OTHER?)" when a likely intended name is known.
std::string ShownColumn(const ColumnNote& note);

// The columns the mode does not read, or empty when there are none to warn
// of. The command line names every one (kept ones marked "(kept)") and
// says how to keep or refuse them where it can; a frame's caller hears only
// of the columns that are lost.
std::string UnreadColumnsWarning(const RowMapping& mapping, const WarningAudience& to);

// The columns read as fields they match but do not name exactly ("reading
// SPELLID as SpellId, diag_01 as Diagnosis_1"), or empty when there are none.
// Columns a column map names are not repeated back.
std::string ColumnReadingsWarning(const RowMapping& mapping, const WarningAudience& to);

// Each column read by a name it matches, as "SPELLID as SpellId"; when
// condensed, three or more positions of one list in a row are shown as one
// ("DIAGNOSIS_1..DIAGNOSIS_12 as Diagnosis_1..Diagnosis_12").
std::vector<std::string> ColumnReadingsShown(const RowMapping& mapping, bool condensed = false);
// The same of (column, field) pairs in header order, such as a summary's
// "ColumnsReadAs" holds.
std::vector<std::string> ColumnReadingsShown(
    const std::vector<std::pair<std::string, std::string>>& read, bool condensed);
// A summary's "ColumnsReadAs" texts ("DIAG_1 as Diagnosis_1", ...) condensed
// as above; a text without " as " is left out.
std::vector<std::string> ColumnReadingsCondensed(const std::vector<std::string>& readAs);

// --strict-columns' refusal of the columns not read and not kept, and of
// those read by a name they only match, or empty when every column is
// named exactly (or by the column map) or kept.
std::string StrictColumnsError(const RowMapping& mapping);

// The mode the columns fit better than the chosen one, or empty.
std::string BetterModeWarning(const RowMapping& mapping, const WarningAudience& to);

// The spells that came back after other spells, or empty when none did.
std::string SpellOrderWarning(const RunStats& stats, const WarningAudience& to);

// Spells the plug-in gave no response for (their rows say so in Errors).
std::string UnansweredWarning();

}  // namespace zeb

#endif  // ZEB_ROWS_RUN_WARNINGS_H_
