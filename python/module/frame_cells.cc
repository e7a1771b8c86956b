#include "python/module/frame_cells.h"

#include <pybind11/numpy.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace py = pybind11;

namespace zeb::python {
namespace {

// The array as a 1-D run of `rows` items of the given kind and size.
class Items {
 public:
  Items(const py::handle& object, char kind, size_t itemSize, size_t rows, const char* what)
      : array_(py::reinterpret_borrow<py::array>(object)) {
    if (!py::isinstance<py::array>(object) || array_.ndim() != 1 ||
        static_cast<size_t>(array_.shape(0)) != rows || array_.dtype().kind() != kind ||
        static_cast<size_t>(array_.itemsize()) != itemSize) {
      throw std::invalid_argument(std::string("a column form holds no ") + what +
                                  " array of the frame's length");
    }
    data_ = static_cast<const char*>(array_.data());
    stride_ = array_.strides(0);
  }
  template <typename T>
  T At(size_t i) const {
    return *reinterpret_cast<const T*>(data_ + static_cast<ptrdiff_t>(i) * stride_);
  }

 private:
  py::array array_;
  const char* data_ = nullptr;
  ptrdiff_t stride_ = 0;
};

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

std::vector<std::string_view> ReadColumn(const py::tuple& form, size_t rows, TextArena* arena) {
  if (form.size() < 2 || !py::isinstance<py::str>(form[0])) {
    throw std::invalid_argument("a column form is a tuple (kind, array, ...)");
  }
  const std::string kind = form[0].cast<std::string>();
  std::vector<std::string_view> cells(rows);
  // Each cell of an array of T (numpy kind and item size as given) as text(item).
  auto each = [&](auto item, char numpyKind, const char* what, auto text) {
    using T = decltype(item);
    Items items(form[1], numpyKind, sizeof(T), rows, what);
    for (size_t i = 0; i < rows; ++i) cells[i] = text(items.At<T>(i));
  };
  auto number = [&](auto value) -> std::string_view {
    if constexpr (std::is_floating_point_v<decltype(value)>) {
      return FloatText(value, arena);
    } else {
      return IntegerText(value, arena);
    }
  };
  if (kind == "text") {
    each(static_cast<PyObject*>(nullptr), 'O', "object",
         [&](PyObject* item) { return ObjectText(item, arena); });
  } else if (kind == "float") {
    each(double(), 'f', "float64", number);
  } else if (kind == "float32") {
    each(float(), 'f', "float32", number);
  } else if (kind == "int") {
    each(int64_t(), 'i', "int64", number);
  } else if (kind == "uint") {
    each(uint64_t(), 'u', "uint64", number);
  } else if (kind == "bool") {
    each(bool(), 'b', "bool", BoolText);
  } else if (kind == "category") {
    Items codes(form[1], 'i', 8, rows, "int64");
    if (form.size() < 4)
      throw std::invalid_argument("a category form is (\"category\", codes, count, categories)");
    const size_t count = form[2].cast<size_t>();
    const std::vector<std::string_view> categories =
        ReadColumn(form[3].cast<py::tuple>(), count, arena);
    for (size_t i = 0; i < rows; ++i) {
      const int64_t code = codes.At<int64_t>(i);
      if (code >= 0 && static_cast<size_t>(code) < count)
        cells[i] = categories[static_cast<size_t>(code)];
    }
  } else {
    throw std::invalid_argument("unknown column kind " + kind);
  }
  return cells;
}

}  // namespace zeb::python
