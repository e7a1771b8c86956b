// The explanation as plain, indented text for a terminal, and the helpers
// its JSON twin shares.
#ifndef ZEB_TOOLS_EXPLAIN_TEXT_REPORT_H_
#define ZEB_TOOLS_EXPLAIN_TEXT_REPORT_H_

#include <string>

#include "tools/explain/trail.h"

namespace zeb {

std::string TextReport(const SpellTrail& trail);

// An error object exactly as the response writes it.
std::string ErrorJson(const ShownError& error);

// "1..end" for the open end, "2..5" otherwise.
std::string WindowText(const RuleClause& clause);

const char* OutcomeName(PlaceOutcome outcome);

}  // namespace zeb

#endif  // ZEB_TOOLS_EXPLAIN_TEXT_REPORT_H_
