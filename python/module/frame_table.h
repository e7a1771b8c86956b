// A frame held as the texts of CSV cells, column by column: what the Python
// module reads a DataFrame into and the frame grouping takes. The views
// point into the arena or into objects the reader keeps alive.
#ifndef ZEB_PYTHON_MODULE_FRAME_TABLE_H_
#define ZEB_PYTHON_MODULE_FRAME_TABLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "python/module/text_arena.h"

namespace zeb::python {

struct FrameCells {
  std::vector<std::string> header;
  size_t rows = 0;
  std::vector<std::vector<std::string_view>> columns;  // columns[c][r]
  TextArena arena;
};

}  // namespace zeb::python

#endif  // ZEB_PYTHON_MODULE_FRAME_TABLE_H_
