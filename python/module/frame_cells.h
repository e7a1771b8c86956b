// A pandas frame's columns as the texts of CSV cells, read from the numpy
// arrays the Python side hands over (see zeb/_frame.py for the column
// kinds). Texts of Python str objects are viewed in place; numbers are
// written into the arena. Needs the GIL while reading; the result may then
// be used without it, as long as the arrays it was read from are alive.
#ifndef ZEB_PYTHON_MODULE_FRAME_CELLS_H_
#define ZEB_PYTHON_MODULE_FRAME_CELLS_H_

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frames/frame_table.h"
#include "frames/text_arena.h"

namespace zeb::python {

// The objects, besides None and NaN, that stand for a missing cell in an
// object column (pandas.NA, pandas.NaT). Set once, at import.
void SetMissingValues(const pybind11::tuple& values);

// One column form, read a range of rows at a time: ("text", object array),
// ("float", float64 array), ("float32", ...), ("int", int64 array),
// ("uint", uint64 array), ("bool", bool array), ("category", int64
// codes, count, form of the categories), or ("objects", f) where f(begin,
// end) gives the rows' cells as a new object array (a column of another
// kind, made Python objects a chunk at a time rather than all at once).
// Missing cells (None, NaN, NA, NaT, code -1) are empty; a whole-number
// float is written without ".0". Made, used and destroyed with the GIL
// held; holds its arrays (and a category column's category texts, read
// once) alive.
class ColumnReader {
 public:
  // Throws std::invalid_argument for a form of another shape or whose
  // arrays do not hold `rows` items, pybind11::error_already_set for a
  // category text that cannot be encoded.
  ColumnReader(const pybind11::tuple& form, size_t rows);

  // Sets cells[r - begin] for the rows [begin, end); texts made for the
  // call go into *arena. Throws pybind11::error_already_set for a text that
  // cannot be encoded. REQUIRES: begin <= end <= the form's rows.
  void Read(size_t begin, size_t end, frames::TextArena* arena, std::string_view* cells) const;

 private:
  enum class Kind { kText, kFloat, kFloat32, kInt, kUint, kBool, kCategory, kObjects };

  Kind kind_;
  pybind11::array array_;     // the cells, or a category column's codes
  pybind11::object chunkOf_;  // an objects column's f
  const char* data_ = nullptr;
  ptrdiff_t stride_ = 0;
  std::vector<std::string_view>
      categories_;                // views into categoryTexts_ or the categories' str objects
  pybind11::tuple categoryForm_;  // keeps the categories' str objects alive
  frames::TextArena categoryTexts_;
};

// Every row of one column form, as ColumnReader reads it.
std::vector<std::string_view> ReadColumn(const pybind11::tuple& form, size_t rows,
                                         frames::TextArena* arena);

}  // namespace zeb::python

#endif  // ZEB_PYTHON_MODULE_FRAME_CELLS_H_
