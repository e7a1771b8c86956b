// Groups a frame's cells the way `zeb group` groups the rows of a CSV
// file: the same column rules, spells, options and output rows, through the
// batch host's own CSV path on a pool of threads. Needs no GIL.
#ifndef ZEB_PYTHON_MODULE_FRAME_GROUPING_H_
#define ZEB_PYTHON_MODULE_FRAME_GROUPING_H_

#include <string>
#include <string_view>
#include <vector>

#include "python/module/frame_cells.h"
#include "python/module/plugin_session.h"

namespace zeb::python {

struct FrameOptions {
  std::string mode = "APC";
  int threads = 0;  // 0: every core
};

// The output table: the columns of `zeb group`'s CSV output, one row per
// input row in input order.
struct FrameOutput {
  std::vector<std::string> header;
  std::vector<std::vector<std::string_view>> columns;  // columns[c][r], views into arena
  TextArena arena;
};

// Throws std::invalid_argument with the host's message for a header it
// cannot read or a mode the plug-in lacks; std::runtime_error when the run
// fails.
void GroupFrame(const PluginSession& session, const FrameCells& input, const FrameOptions& options,
                FrameOutput* output);

}  // namespace zeb::python

#endif  // ZEB_PYTHON_MODULE_FRAME_GROUPING_H_
