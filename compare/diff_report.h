// zeb diff's page: one self-contained HTML file (nothing from the network;
// its one script, inline, sorts the tables) of what moved between two
// outputs: the counts, a chart of the largest moves drawn as inline SVG,
// each move table in full with the first records of each move, and the
// first records found in one output only. It carries the --json document
// it was drawn from (<script type="application/json" id="diff-data">).
#ifndef ZEB_COMPARE_DIFF_REPORT_H_
#define ZEB_COMPARE_DIFF_REPORT_H_

#include <string>

#include "compare/output_diff.h"

namespace zeb {

std::string FormatDiffReportHtml(const DiffResult& result);

}  // namespace zeb

#endif  // ZEB_COMPARE_DIFF_REPORT_H_
