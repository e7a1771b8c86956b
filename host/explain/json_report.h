// The explanation as one JSON document for tools. Member names are stable;
// the response is embedded both as the exact text and as parsed JSON.
#ifndef ZEB_HOST_EXPLAIN_JSON_REPORT_H_
#define ZEB_HOST_EXPLAIN_JSON_REPORT_H_

#include <string>

#include "host/explain/trail.h"

namespace zeb {

// Indented with two blanks, ending in a line feed.
std::string JsonReport(const SpellTrail& trail);

}  // namespace zeb

#endif  // ZEB_HOST_EXPLAIN_JSON_REPORT_H_
