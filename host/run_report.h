// The run report: one self-contained HTML page (no script, style or font
// from anywhere else) drawn from a run's summary document, so that the
// report and the summary always agree: the run's facts, charts drawn as
// inline SVG each with its numbers in a sortable table, example records of
// the most frequent errors, and, given an earlier run's summary, the change
// in each count and share.
#ifndef ZEB_HOST_RUN_REPORT_H_
#define ZEB_HOST_RUN_REPORT_H_

#include <string>

namespace zeb {

// summaryJson is FormatSummaryJson's text; previousJson, when not null, an
// earlier run's. False with a message when either is not a summary.
bool FormatReportHtml(const std::string& summaryJson, const std::string* previousJson, std::string* html,
                      std::string* error);

// True when text is a summary document FormatReportHtml can compare with.
bool LooksLikeSummary(const std::string& text, std::string* error);

}  // namespace zeb

#endif  // ZEB_HOST_RUN_REPORT_H_
