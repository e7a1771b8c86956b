// A frame held as the texts of CSV cells, column by column: what the Python
// module reads a DataFrame into, the R package a data.frame, and the frame
// grouping takes. The views point into the arena or into objects the reader
// keeps alive.
#ifndef ZEB_FRAMES_FRAME_TABLE_H_
#define ZEB_FRAMES_FRAME_TABLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "frames/text_arena.h"

namespace zeb::frames {

struct FrameCells {
  std::vector<std::string> header;
  size_t rows = 0;
  std::vector<std::vector<std::string_view>> columns;  // columns[c][r]
  TextArena arena;
};

}  // namespace zeb::frames

#endif  // ZEB_FRAMES_FRAME_TABLE_H_
