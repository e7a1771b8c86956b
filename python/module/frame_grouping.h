// Groups a frame's cells the way `zeb group` groups the rows of a CSV
// file, through the host's one mapping from rows of cells to requests and
// output rows (rows/episode_rows.h): the same column rules, spells, value
// trimming and upper-casing, kept columns and output rows. The frame is cut
// at spell beginnings into pieces that worker threads group at once. Needs
// no GIL.
#ifndef ZEB_PYTHON_MODULE_FRAME_GROUPING_H_
#define ZEB_PYTHON_MODULE_FRAME_GROUPING_H_

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "python/module/frame_table.h"
#include "python/module/plugin_session.h"
#include "rows/episode_rows.h"

namespace zeb::python {

struct FrameOptions {
  RowOptions rows = RowOptions("APC");  // the mode, and how cells become requests and kept output
  int threads = 0;                      // 0: every core
  // Per column: the frame holds it as numbers (int, uint or float); such a
  // column that the mode reads as text gets a warning.
  std::vector<bool> numeric;
  // How that warning tells to read a file's columns as text, in the
  // caller's language.
  std::string readAsText = "read files with dtype=str";
  // Asked from the calling thread, a few times a second, while worker
  // threads group; true stops the grouping (GroupFrame then throws
  // FrameStopped). May be empty.
  std::function<bool()> stopRequested;
};

class FrameStopped : public std::runtime_error {
 public:
  FrameStopped() : std::runtime_error("the grouping of the frame was stopped") {}
};

// One piece of the output: its columns, one text per row, views into arena.
struct OutputPiece {
  std::vector<std::vector<std::string_view>> columns;
  TextArena arena;
};

// The output table: the columns of `zeb group`'s CSV output (and the kept
// ones), one row per input row in input order, piece after piece.
struct FrameOutput {
  std::vector<std::string> header;
  std::vector<std::unique_ptr<OutputPiece>> pieces;
  std::vector<std::string> warnings;  // what `zeb group` would warn of, for Python's warnings
};

// Throws std::invalid_argument with the host's message for a header it
// cannot read, an unknown mode or a kept column the frame lacks. Rows of a
// spell the plug-in gave no answer for say so in their Errors.
void GroupFrame(const PluginSession& session, const FrameCells& input, const FrameOptions& options,
                FrameOutput* output);

}  // namespace zeb::python

#endif  // ZEB_PYTHON_MODULE_FRAME_GROUPING_H_
