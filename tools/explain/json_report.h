// The explanation as one JSON document for tools. Member names are stable;
// the response is embedded both as the exact text and as parsed JSON.
#ifndef ZEB_TOOLS_EXPLAIN_JSON_REPORT_H_
#define ZEB_TOOLS_EXPLAIN_JSON_REPORT_H_

#include <string>

#include "tools/explain/trail.h"

namespace zeb {

// Indented with two blanks, ending in a line feed.
std::string JsonReport(const SpellTrail& trail);

}  // namespace zeb

#endif  // ZEB_TOOLS_EXPLAIN_JSON_REPORT_H_
