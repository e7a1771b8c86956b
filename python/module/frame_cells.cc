#include "python/module/frame_cells.h"

#include <pybind11/numpy.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <type_traits>

namespace py = pybind11;

namespace zeb::python {
namespace {

using frames::TextArena;

template <typename T>
std::string_view IntegerText(T value, TextArena* arena) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return arena->Store(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

// Missing is empty; a whole number is written as an integer (an integer
// column with a missing value arrives as floats), anything else in the
// shortest form that reads back as the same number, as Python's repr.
template <typename T>
std::string_view FloatText(T value, TextArena* arena) {
  if (std::isnan(value)) return std::string_view();
  char text[400];
  std::to_chars_result result;
  if (std::isfinite(value) && value == std::trunc(value)) {
    if (std::fabs(value) < 9.2e18) {
      result = std::to_chars(text, text + sizeof text, static_cast<int64_t>(value));
    } else {
      result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    }
  } else {
    result = std::to_chars(text, text + sizeof text, value);
  }
  return arena->Store(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

std::string_view BoolText(bool value) { return value ? "True" : "False"; }

// pandas' own missing values (NA, NaT); None and NaN are known here.
std::vector<py::object>& MissingValues() {
  static auto* values = new std::vector<py::object>();  // never destroyed: no Python at exit
  return *values;
}

// A str's UTF-8 text, in place. A str with lone surrogates has none: one
// read with errors="surrogateescape" gives back the bytes it was read from,
// as a CSV file would hold them, any other its surrogates as they are
// encoded (not UTF-8 either), so that the plug-in finds the field invalid
// and the row carries the error, as a file with such bytes does.
std::string_view StrText(PyObject* text, TextArena* arena) {
  Py_ssize_t length = 0;
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(text, &length); utf8 != nullptr) {
    return std::string_view(utf8, static_cast<size_t>(length));
  }
  PyErr_Clear();
  PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "surrogateescape");
  if (bytes == nullptr) {
    PyErr_Clear();
    bytes = PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass");
    if (bytes == nullptr) throw py::error_already_set();
  }
  const py::bytes owned = py::reinterpret_steal<py::bytes>(bytes);
  return arena->Store(
      std::string_view(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes))));
}

// A cell of an object column: a str in place, a number as above, anything
// else as str() gives it.
std::string_view ObjectText(PyObject* item, TextArena* arena) {
  if (PyUnicode_Check(item)) return StrText(item, arena);
  if (item == Py_None) return std::string_view();
  if (PyBool_Check(item)) return BoolText(item == Py_True);
  if (PyFloat_Check(item)) return FloatText(PyFloat_AS_DOUBLE(item), arena);
  for (const py::object& missing : MissingValues()) {
    if (item == missing.ptr()) return std::string_view();
  }
  if (PyLong_Check(item)) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
    if (overflow == 0 && !(value == -1 && PyErr_Occurred())) return IntegerText(value, arena);
    PyErr_Clear();
  }
  const py::str text = py::str(py::handle(item));
  return arena->Store(StrText(text.ptr(), arena));
}

}  // namespace

void SetMissingValues(const py::tuple& values) {
  MissingValues().clear();
  for (const py::handle& value : values)
    MissingValues().push_back(py::reinterpret_borrow<py::object>(value));
}

namespace {

struct KindOfForm {
  const char* name;
  char numpyKind;
  size_t itemSize;
  const char* what;  // the array's kind, for messages
};

// By ColumnReader::Kind.
constexpr KindOfForm kKinds[] = {
    {"text", 'O', sizeof(PyObject*), "object"},
    {"float", 'f', 8, "float64"},
    {"float32", 'f', 4, "float32"},
    {"int", 'i', 8, "int64"},
    {"uint", 'u', 8, "uint64"},
    {"bool", 'b', 1, "bool"},
    {"category", 'i', 8, "int64"},
    {"objects", 'O', sizeof(PyObject*), "object"},
};

}  // namespace

ColumnReader::ColumnReader(const py::tuple& form, size_t rows) {
  if (form.size() < 2 || !py::isinstance<py::str>(form[0])) {
    throw std::invalid_argument("a column form is a tuple (kind, array, ...)");
  }
  const std::string kind = form[0].cast<std::string>();
  size_t k = 0;
  while (k < std::size(kKinds) && kind != kKinds[k].name) ++k;
  if (k == std::size(kKinds)) throw std::invalid_argument("unknown column kind " + kind);
  kind_ = static_cast<Kind>(k);
  const py::handle object = form[1];
  if (kind_ == Kind::kObjects) {
    if (!PyCallable_Check(object.ptr()))
      throw std::invalid_argument("an objects form is (\"objects\", a function of (begin, end))");
    chunkOf_ = py::reinterpret_borrow<py::object>(object);
    return;
  }
  array_ = py::reinterpret_borrow<py::array>(object);
  if (!py::isinstance<py::array>(object) || array_.ndim() != 1 ||
      static_cast<size_t>(array_.shape(0)) != rows ||
      array_.dtype().kind() != kKinds[k].numpyKind ||
      static_cast<size_t>(array_.itemsize()) != kKinds[k].itemSize) {
    throw std::invalid_argument(std::string("a column form holds no ") + kKinds[k].what +
                                " array of the frame's length");
  }
  data_ = static_cast<const char*>(array_.data());
  stride_ = array_.strides(0);
  if (kind_ == Kind::kCategory) {
    if (form.size() < 4)
      throw std::invalid_argument("a category form is (\"category\", codes, count, categories)");
    const size_t count = form[2].cast<size_t>();
    categoryForm_ = form[3].cast<py::tuple>();
    categories_ = ReadColumn(categoryForm_, count, &categoryTexts_);
  }
}

void ColumnReader::Read(size_t begin, size_t end, TextArena* arena, std::string_view* cells) const {
  // Each cell, an item of type T, as text(item).
  auto each = [&](auto item, auto text) {
    using T = decltype(item);
    for (size_t i = begin; i < end; ++i)
      cells[i - begin] =
          text(*reinterpret_cast<const T*>(data_ + static_cast<ptrdiff_t>(i) * stride_));
  };
  auto number = [&](auto value) -> std::string_view {
    if constexpr (std::is_floating_point_v<decltype(value)>) {
      return FloatText(value, arena);
    } else {
      return IntegerText(value, arena);
    }
  };
  switch (kind_) {
    case Kind::kText:
      each(static_cast<PyObject*>(nullptr),
           [&](PyObject* item) { return ObjectText(item, arena); });
      break;
    case Kind::kFloat:
      each(double(), number);
      break;
    case Kind::kFloat32:
      each(float(), number);
      break;
    case Kind::kInt:
      each(int64_t(), number);
      break;
    case Kind::kUint:
      each(uint64_t(), number);
      break;
    case Kind::kBool:
      each(bool(), BoolText);
      break;
    case Kind::kCategory:
      each(int64_t(), [&](int64_t code) {
        return code >= 0 && static_cast<size_t>(code) < categories_.size()
                   ? categories_[static_cast<size_t>(code)]
                   : std::string_view();
      });
      break;
    case Kind::kObjects: {
      // Objects made for these rows alone, gone after the call: their texts
      // are copied.
      const py::object part = chunkOf_(begin, end);
      const py::array items = py::reinterpret_borrow<py::array>(part);
      if (!py::isinstance<py::array>(part) || items.ndim() != 1 ||
          static_cast<size_t>(items.shape(0)) != end - begin || items.dtype().kind() != 'O') {
        throw std::invalid_argument("an objects form gave no object array of the rows asked for");
      }
      const char* data = static_cast<const char*>(items.data());
      for (size_t i = 0; i < end - begin; ++i) {
        PyObject* item = *reinterpret_cast<PyObject* const*>(data + static_cast<ptrdiff_t>(i) *
                                                                        items.strides(0));
        cells[i] = arena->Store(ObjectText(item, arena));
      }
      break;
    }
  }
}

std::vector<std::string_view> ReadColumn(const py::tuple& form, size_t rows, TextArena* arena) {
  std::vector<std::string_view> cells(rows);
  ColumnReader(form, rows).Read(0, rows, arena, cells.data());
  return cells;
}

}  // namespace zeb::python
