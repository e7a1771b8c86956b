// A pandas frame's columns as the texts of CSV cells, read from the numpy
// arrays the Python side hands over (see zeb/_frame.py for the column
// kinds). Texts of Python str objects are viewed in place; numbers are
// written into the arena. Needs the GIL while reading; the result may then
// be used without it, as long as the arrays it was read from are alive.
#ifndef ZEB_PYTHON_MODULE_FRAME_CELLS_H_
#define ZEB_PYTHON_MODULE_FRAME_CELLS_H_

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>

#include "python/module/frame_table.h"
#include "python/module/text_arena.h"

namespace zeb::python {

// The objects, besides None and NaN, that stand for a missing cell in an
// object column (pandas.NA, pandas.NaT). Set once, at import.
void SetMissingValues(const pybind11::tuple& values);

// Reads one column form: ("text", object array), ("float",
// float64 array), ("float32", ...), ("int", int64 array), ("uint", uint64
// array), ("bool", bool array), or ("category", int64 codes, form of the
// categories). Missing cells (None, NaN, NA, NaT, code -1) are empty; a
// whole-number float is written without ".0". Throws std::invalid_argument
// for a form of another shape, pybind11::error_already_set for a text that
// cannot be encoded.
std::vector<std::string_view> ReadColumn(const pybind11::tuple& form, size_t rows,
                                         TextArena* arena);

}  // namespace zeb::python

#endif  // ZEB_PYTHON_MODULE_FRAME_CELLS_H_
