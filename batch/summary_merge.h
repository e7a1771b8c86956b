// Summaries read back into their counts, and several added up into one
// (zeb summary merge): months grouped on different days give one year's
// summary, the one a run of all their inputs in one zeb group writes (its
// table by file and each file's examples included). Every figure a
// summary holds is a count, so the sum is exact; what cannot add up (when
// each run started, how long it took) is said in the merged summary's
// list of parts.
#ifndef ZEB_BATCH_SUMMARY_MERGE_H_
#define ZEB_BATCH_SUMMARY_MERGE_H_

#include <string>
#include <vector>

#include "base/status.h"
#include "batch/run_summary.h"
#include "rows/run_stats.h"

namespace zeb {

// A summary document (FormatSummaryJson's text) read back into the counts
// and facts it was written from. An error when text is not a summary.
Status ReadSummaryJson(const std::string& text, RunStats* stats, RunInfo* info);

struct SummaryPart {
  std::string path;  // as given, for the merged summary's list of parts
  std::string text;
};

// The summaries added up, in the order given. Summaries of different modes,
// of tables with different fingerprints, or of interrupted runs are refused
// with the reason, unless force.
Status MergeSummaries(const std::vector<SummaryPart>& parts, bool force, RunStats* stats,
                      RunInfo* info);

}  // namespace zeb

#endif  // ZEB_BATCH_SUMMARY_MERGE_H_
