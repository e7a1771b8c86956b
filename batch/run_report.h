// The run report: one self-contained HTML page (no script, style or font
// from anywhere else) drawn from a run's summary document, so that the
// report and the summary always agree: the run's facts (and a merged
// summary's parts); given an earlier run's summary, the comparison right
// after them (batch/report_compare.h); what the run found in its input;
// charts drawn as inline SVG each with its numbers in a sortable table
// (batch/report_drawing.h); example records of the most frequent errors.
// Printed, every row of every table is on the pages.
#ifndef ZEB_BATCH_RUN_REPORT_H_
#define ZEB_BATCH_RUN_REPORT_H_

#include <string>

#include "base/status.h"

namespace zeb {

// summaryJson is FormatSummaryJson's text; previousJson, when not null, an
// earlier run's. An error when either is not a summary.
Status FormatReportHtml(const std::string& summaryJson, const std::string* previousJson,
                        std::string* html);

// Ok when text is a summary document FormatReportHtml can compare with.
Status LooksLikeSummary(const std::string& text);

}  // namespace zeb

#endif  // ZEB_BATCH_RUN_REPORT_H_
