// The run report's comparison of two runs' summaries: what makes the runs
// unlike, the change of each share in percentage points (largest first)
// and, apart, the change of each count.
#ifndef ZEB_BATCH_REPORT_COMPARE_H_
#define ZEB_BATCH_REPORT_COMPARE_H_

#include <string>

#include "batch/summary_reading.h"

namespace zeb::report {

// The section comparing now with before (both parsed summaries).
std::string CompareSection(const Json& now, const Json& before);

}  // namespace zeb::report

#endif  // ZEB_BATCH_REPORT_COMPARE_H_
