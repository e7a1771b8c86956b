// Groups a frame's cells the way `zeb group` groups the rows of a CSV
// file, through the host's one mapping from rows of cells to requests and
// output rows (rows/episode_rows.h): the same column rules, spells, value
// trimming and upper-casing, kept columns and output rows.
//
// The frame is taken a chunk of rows at a time (FrameReader), each chunk
// ending where a spell begins, and each chunk's output is handed on
// (FrameWriter) before the next chunk is read, so that what the grouping
// holds besides the frame and the result is bounded by the chunk's size
// (and the largest spell), not by the frame's. Within a chunk, pieces cut
// at spell beginnings are grouped by worker threads at once. The reader and
// the writer are called on the calling thread alone, between the chunks;
// the workers call neither, so they need no interpreter's lock.
#ifndef ZEB_FRAMES_FRAME_GROUPING_H_
#define ZEB_FRAMES_FRAME_GROUPING_H_

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frames/frame_table.h"
#include "frames/plugin_session.h"
#include "rows/episode_rows.h"

namespace zeb::frames {

// Rows per chunk unless FrameOptions::chunkRows says otherwise: enough for
// every worker to take several pieces of each chunk.
constexpr size_t kFrameChunkRows = size_t{1} << 16;

struct FrameOptions {
  RowOptions rows = RowOptions("APC");  // the mode, and how cells become requests and kept output
  int threads = 0;                      // 0: every core
  // Per column: the frame holds it as numbers (int, uint or float); such a
  // column that the mode reads as text gets a warning.
  std::vector<bool> numeric;
  // How that warning tells to read a file's columns as text, in the
  // caller's language.
  std::string readAsText = "read files with dtype=str";
  // Asked from the calling thread, a few times a second while worker
  // threads group and once between chunks; true stops the grouping
  // (GroupFrame then throws FrameStopped). May be empty.
  std::function<bool()> stopRequested;
  // Rows per chunk, 0 for kFrameChunkRows; a chunk is longer when a spell
  // runs past its end. Changes nothing in the output.
  size_t chunkRows = 0;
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
using OutputPieces = std::vector<std::unique_ptr<OutputPiece>>;

// The frame's input as GroupFrame reads it, on the calling thread.
class FrameReader {
 public:
  virtual ~FrameReader() = default;
  virtual const std::vector<std::string>& header() const = 0;
  virtual size_t rows() const = 0;
  // Sets cells[r - begin] to the text of column's cell in row r, for the
  // rows [begin, end). Texts made for the call go into *arena; the views
  // must stay valid while *arena lives (views of texts the frame holds
  // need no copy). A range may be read more than once (a chunk's spell
  // columns are read ahead to find where it ends). REQUIRES: column <
  // header().size(), begin <= end <= rows().
  virtual void Read(size_t column, size_t begin, size_t end, TextArena* arena,
                    std::string_view* cells) = 0;
};

// Takes the output as GroupFrame makes it, on the calling thread.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Once, before any rows: the output's columns.
  virtual void Begin(const std::vector<std::string>& header) = 0;
  // The output rows of the next chunk, one per input row in input order:
  // the pieces' rows, piece after piece, each with one column per header
  // name.
  virtual void Write(OutputPieces pieces) = 0;
};

// Groups every row of the reader's frame into the writer; *warnings gets
// what `zeb group` would warn of over the whole frame, for Python's or
// R's warnings. Throws std::invalid_argument with the host's message for a
// header it cannot read, an unknown mode or a kept column the frame lacks
// (before anything is written), FrameStopped when options.stopRequested
// says so, and whatever the reader or the writer throws. Rows of a spell
// the plug-in gave no answer for say so in their Errors.
void GroupFrame(const PluginSession& session, FrameReader& reader, const FrameOptions& options,
                FrameWriter& writer, std::vector<std::string>* warnings);

// The output table, all pieces held at once.
struct FrameOutput {
  std::vector<std::string> header;
  OutputPieces pieces;
  std::vector<std::string> warnings;  // what `zeb group` would warn of, for Python's or R's
};

// The frame held in memory as cells, its output held whole: GroupFrame
// above, over input's cells.
void GroupFrame(const PluginSession& session, const FrameCells& input, const FrameOptions& options,
                FrameOutput* output);

}  // namespace zeb::frames

#endif  // ZEB_FRAMES_FRAME_GROUPING_H_
