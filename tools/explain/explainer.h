// Explains one grouping request: runs it through ProcessRequest on a prepared
// Processor with a TrailRecorder attached, so the trail comes from the very
// code that groups and the response is the one CS_Process gives.
#ifndef ZEB_TOOLS_EXPLAIN_EXPLAINER_H_
#define ZEB_TOOLS_EXPLAIN_EXPLAINER_H_

#include <optional>
#include <string>

#include "plugin/processor.h"
#include "tools/explain/trail.h"

namespace zeb {

struct ExplainOptions {
  std::optional<std::string> onlyKey;      // show the walk of this order key only
  std::optional<std::string> serviceLine;  // "why (not) this service line?"
};

// Groups request (zero-terminated JSON) with processor's modes and fills
// *trail. The trail borrows from the processor's reference data: it is
// valid until the processor's next Prepare, and is never copied (its
// places point into its own walk).
void ExplainRequest(const Processor& processor, const std::string& request,
                    const ExplainOptions& options, SpellTrail* trail);

}  // namespace zeb

#endif  // ZEB_TOOLS_EXPLAIN_EXPLAINER_H_
