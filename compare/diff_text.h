// What a comparison found, for people and for programs: the text zeb diff
// prints, and its --json document (what the report page is drawn from, and
// what zeb.diff returns as tables).
#ifndef ZEB_COMPARE_DIFF_TEXT_H_
#define ZEB_COMPARE_DIFF_TEXT_H_

#include <string>

#include "compare/output_diff.h"

namespace zeb {

// The counts, then each move table, largest moves first (the first
// movesShown of each; the JSON and the report have them all).
std::string FormatDiffText(const DiffResult& result, size_t movesShown = 20);

// {"Old": {"File", "Format", "Records"}, "New": {...}, "Mode",
//  "Records": {"Unchanged", "Changed", "OnlyInOld", "OnlyInNew"},
//  "Spells": {"Compared", "Moved"},
//  "Moves": [{"Column", "Of": "spells"|"episodes", "Moved",
//             "Transitions": [{"Old", "New", "Count", "Examples": [{"SpellId", "Id", "Line"}]}]}],
//  "OnlyInOld": [{"SpellId", "Id", "Line"}], "OnlyInNew": [...],
//  "Join": {"Joined", "HeldFromLine", "HeldRecords"}}
std::string FormatDiffJson(const DiffResult& result);

// "(none)" for an empty value, as the run summary says it, else the value.
std::string ShownValue(const std::string& value);

}  // namespace zeb

#endif  // ZEB_COMPARE_DIFF_TEXT_H_
