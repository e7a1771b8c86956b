// zeb._zeb: the C++ side of the Python package. It loads the built plug-in
// through the batch host's loader, prepares it with the host's choice of
// tables and key (client/), groups frames through the host's row mapping
// (rows/), compares grouped frames as zeb diff compares files (compare/)
// and explains requests with the explainer of zeb explain (tools/).
// The Python modules beside it (zeb/*.py) are the documented interface; this
// one is private. Used by nothing but the Python package.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compare/diff_text.h"
#include "compare/output_diff.h"
#include "frames/frame_grouping.h"
#include "frames/plugin_session.h"
#include "python/module/frame_cells.h"
#include "rows/episode_rows.h"
#include "tools/explain/explainer.h"
#include "tools/explain/json_report.h"

namespace py = pybind11;

namespace zeb::python {
namespace {

using frames::FrameCells;
using frames::FrameOptions;
using frames::FrameReader;
using frames::FrameStopped;
using frames::FrameWriter;
using frames::OutputPieces;
using frames::PluginSession;
using frames::SessionRequest;
using frames::TextArena;

py::dict Prepare(const std::string& plugin, const std::optional<std::string>& tables,
                 const std::optional<std::string>& keyFile, const std::string& bundledTables) {
  PluginSession& session = PluginSession::Get();
  {
    py::gil_scoped_release unlocked;
    session.Prepare(SessionRequest{plugin, tables, keyFile, bundledTables});
  }
  const TableChoice& choice = session.tables();
  py::dict info;
  info["directory"] = choice.directory;
  info["bundled"] = choice.bundled;
  info["key_source"] = choice.keySource;
  return info;
}

std::string Schema() { return PluginSession::Get().schemaDocument(); }

py::str Process(const std::string& request) {
  if (request.find('\0') != std::string::npos)
    throw std::invalid_argument("the request contains a zero byte");
  const LoadedPlugin& plugin = PluginSession::Get().plugin();
  std::vector<char> buffer(1 << 16);
  std::string_view response;
  bool ok = false;
  {
    py::gil_scoped_release unlocked;
    ok = plugin.Process(request.c_str(), &buffer, &response);
  }
  if (!ok) throw std::runtime_error("the plug-in gave no response");
  return py::str(response.data(), response.size());
}

std::string Explain(const std::string& request, const std::optional<std::string>& onlyKey,
                    const std::optional<std::string>& serviceLine) {
  if (request.find('\0') != std::string::npos)
    throw std::invalid_argument("the request contains a zero byte");
  py::gil_scoped_release unlocked;
  const Processor& processor = PluginSession::Get().ExplainProcessor();
  ExplainOptions options;
  options.onlyKey = onlyKey;
  options.serviceLine = serviceLine;
  SpellTrail trail;
  ExplainRequest(processor, request, options, &trail);
  return JsonReport(trail);
}

// Python str objects for the output cells. Most columns repeat a few
// values ("true", "", a code), so a column's texts are made once each while
// repeats are common. One per output column, for the whole frame.
class StrMaker {
 public:
  StrMaker() = default;
  StrMaker(const StrMaker&) = delete;
  StrMaker& operator=(const StrMaker&) = delete;
  ~StrMaker() {
    for (auto& [text, object] : made_) Py_DECREF(object);
  }
  PyObject* Make(std::string_view text) {
    ++asked_;
    if (caching_) {
      auto it = made_.find(text);
      if (it != made_.end()) {
        ++hits_;
        Py_INCREF(it->second);
        return it->second;
      }
    }
    PyObject* object =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (object == nullptr) throw py::error_already_set();
    if (caching_) {
      if (made_.size() < kMaxMade) {
        Py_INCREF(object);
        made_.emplace(texts_.Store(text), object);
      }
      // A column of mostly distinct values (an id) gains nothing here.
      if (asked_ == kTrial && hits_ * 2 < asked_) caching_ = false;
    }
    return object;
  }

 private:
  static constexpr size_t kMaxMade = 4096;
  static constexpr size_t kTrial = 2048;
  TextArena texts_;                                       // the keys below, for the whole frame
  std::unordered_map<std::string_view, PyObject*> made_;  // views into texts_
  bool caching_ = true;
  size_t asked_ = 0;
  size_t hits_ = 0;
};

// The frame's column forms, read with the GIL taken for each call.
class FormsReader : public FrameReader {
 public:
  FormsReader(std::vector<std::string> header, size_t rows, std::vector<ColumnReader>* columns)
      : header_(std::move(header)), rows_(rows), columns_(columns) {}
  const std::vector<std::string>& header() const override { return header_; }
  size_t rows() const override { return rows_; }
  void Read(size_t column, size_t begin, size_t end, TextArena* arena,
            std::string_view* cells) override {
    py::gil_scoped_acquire locked;
    (*columns_)[column].Read(begin, end, arena, cells);
  }

 private:
  std::vector<std::string> header_;
  size_t rows_;
  std::vector<ColumnReader>* columns_;  // made and destroyed with the GIL held
};

// The output as numpy arrays that pandas takes without copying them: one
// 2-D object array, a row of str objects per output column, and the
// flag columns apart as bool arrays (a cell "true" is true). The arrays are
// made in Begin and filled chunk by chunk, with the GIL taken for each call.
class ArraysWriter : public FrameWriter {
 public:
  // flagNames: the names whose first output column is a flag column.
  ArraysWriter(size_t rows, std::vector<std::string> flagNames)
      : rows_(rows), flagNames_(std::move(flagNames)) {}

  void Begin(const std::vector<std::string>& header) override {
    py::gil_scoped_acquire locked;
    header_ = header;
    std::vector<std::string> flagsSeen;
    for (size_t c = 0; c < header.size(); ++c) {
      const bool flag =
          std::find(flagNames_.begin(), flagNames_.end(), header[c]) != flagNames_.end() &&
          std::find(flagsSeen.begin(), flagsSeen.end(), header[c]) == flagsSeen.end();
      if (flag) {
        flagsSeen.push_back(header[c]);
        slot_.push_back(flags_.size());
        flags_.emplace_back(py::dtype("bool"), std::vector<py::ssize_t>{Rows()});
        flagData_.push_back(static_cast<bool*>(flags_.back().mutable_data()));
        flagColumns_.push_back(c);
      } else {
        slot_.push_back(texts_);
        ++texts_;
      }
      isFlag_.push_back(flag);
    }
    block_ = py::array(py::dtype("O"),
                       std::vector<py::ssize_t>{static_cast<py::ssize_t>(texts_), Rows()});
    makers_ = std::vector<StrMaker>(texts_);
  }

  void Write(OutputPieces pieces) override {
    py::gil_scoped_acquire locked;
    PyObject** block = static_cast<PyObject**>(block_.mutable_data());
    for (const auto& piece : pieces) {
      const size_t count = piece->columns.empty() ? 0 : piece->columns.front().size();
      if (count > rows_ - written_)
        throw std::runtime_error("the grouping gave more rows than the frame has");
      for (size_t c = 0; c < header_.size(); ++c) {
        const std::vector<std::string_view>& cells = piece->columns[c];
        if (isFlag_[c]) {
          bool* values = flagData_[slot_[c]] + written_;
          for (size_t r = 0; r < count; ++r) values[r] = cells[r] == "true";
          continue;
        }
        PyObject** slots = block + slot_[c] * rows_ + written_;
        StrMaker& maker = makers_[slot_[c]];
        for (size_t r = 0; r < count; ++r) {
          PyObject* object = maker.Make(cells[r]);
          Py_XDECREF(slots[r]);
          slots[r] = object;
        }
      }
      written_ += count;
    }
  }

  // (header, 2-D object array, [(column, bool array), ...], warnings); with the GIL.
  py::tuple Result(const std::vector<std::string>& warnings) const {
    if (written_ != rows_)
      throw std::runtime_error("the grouping gave fewer rows than the frame has");
    py::list flags;
    for (size_t f = 0; f < flags_.size(); ++f)
      flags.append(py::make_tuple(flagColumns_[f], flags_[f]));
    return py::make_tuple(header_, block_, flags, warnings);
  }

 private:
  py::ssize_t Rows() const { return static_cast<py::ssize_t>(rows_); }

  const size_t rows_;
  const std::vector<std::string> flagNames_;
  std::vector<std::string> header_;
  std::vector<bool> isFlag_;  // per output column
  std::vector<size_t> slot_;  // per output column: its row of block_, or its index in flags_
  size_t texts_ = 0;          // rows of block_
  py::array block_;
  std::vector<py::array> flags_;
  std::vector<bool*> flagData_;
  std::vector<size_t> flagColumns_;
  std::vector<StrMaker> makers_;  // per row of block_
  size_t written_ = 0;            // rows filled
};

// group_frame's rename= and columns= (the map file's text, read by Python).
void AddColumnMap(const std::vector<std::pair<std::string, std::string>>& rename,
                  const std::string& columnsPath, const std::string& columnsText,
                  RowOptions* options) {
  for (const auto& [from, to] : rename) {
    options->rename.push_back(ColumnMapEntry{from, to, "rename: " + from + "=" + to});
  }
  if (!columnsPath.empty()) {
    if (const Status read =
            ParseColumnMap(columnsText, "columns: " + columnsPath, &options->rename);
        !read.ok()) {
      throw std::invalid_argument(read.message());
    }
  }
}

// The field each column of a frame's header is read as, "" for a column
// the mode does not read (zeb.dask finds the SpellId column by it).
std::vector<std::string> ColumnFields(
    const std::vector<std::string>& header, const std::string& mode,
    const std::vector<std::pair<std::string, std::string>>& rename, const std::string& columnsPath,
    const std::string& columnsText) {
  RowOptions options(mode);
  options.frame = true;
  AddColumnMap(rename, columnsPath, columnsText, &options);
  RowMapping mapping;
  if (const Status built =
          RowMapping::Build(PluginSession::Get().schema(), header, options, &mapping);
      !built.ok()) {
    throw std::invalid_argument(built.message());
  }
  std::vector<std::string> fields = mapping.fields();
  for (const ColumnNote& note : mapping.unread()) fields[note.column].clear();
  return fields;
}

// (header, 2-D object array of the text columns, [(column, bool array)
// of the flag columns], warnings): see ArraysWriter. chunkRows 0 is the
// usual chunk (see FrameOptions).
py::tuple GroupFrameCells(const std::vector<std::string>& header, size_t rows,
                          const py::list& columns, const std::string& mode, int threads,
                          bool asWritten, const std::vector<std::string>& keep, bool keepAll,
                          const std::vector<std::pair<std::string, std::string>>& rename,
                          const std::string& columnsPath, const std::string& columnsText,
                          const std::vector<std::string>& flagColumns, size_t chunkRows) {
  if (columns.size() != header.size())
    throw std::invalid_argument("one column form per header name");
  FrameOptions options;
  std::vector<ColumnReader> readers;
  readers.reserve(columns.size());
  for (const py::handle& form : columns) {
    const py::tuple tuple = form.cast<py::tuple>();
    const std::string kind = tuple[0].cast<std::string>();
    options.numeric.push_back(kind == "int" || kind == "uint" || kind == "float" ||
                              kind == "float32");
    readers.emplace_back(tuple, rows);
  }
  options.rows.mode = mode;
  options.rows.asWritten = asWritten;
  options.rows.keep = keep;
  options.rows.keepAll = keepAll;
  AddColumnMap(rename, columnsPath, columnsText, &options.rows);
  options.threads = threads;
  options.chunkRows = chunkRows;
  // Ctrl-C (or any signal handler that raises) stops the grouping.
  bool signalled = false;
  options.stopRequested = [&signalled] {
    py::gil_scoped_acquire locked;
    signalled = PyErr_CheckSignals() != 0;
    return signalled;
  };
  FormsReader reader(header, rows, &readers);
  ArraysWriter writer(rows, flagColumns);
  std::vector<std::string> warnings;
  try {
    py::gil_scoped_release unlocked;
    frames::GroupFrame(PluginSession::Get(), reader, options, writer, &warnings);
  } catch (const FrameStopped&) {
    if (signalled)
      throw py::error_already_set();  // the handler's exception, KeyboardInterrupt for Ctrl-C
    throw;
  }
  return writer.Result(warnings);
}

// The spells at the edges of a frame's piece, as the host's splitter finds
// them in its SpellId column: (rows, first spell's id, whether rows after
// the piece may join the first spell, rows of the first spell, last
// spell's id, whether rows after the piece may join the last spell).
py::tuple SpellEdges(const py::tuple& form, size_t rows, const std::string& mode, bool asWritten) {
  TextArena arena;
  const std::vector<std::string_view> ids = ReadColumn(form, rows, &arena);
  RowOptions options(mode);
  options.asWritten = asWritten;
  RowMapping mapping;
  if (const Status built =
          RowMapping::Build(PluginSession::Get().schema(), {"SpellId"}, options, &mapping);
      !built.ok()) {
    throw std::invalid_argument(built.message());
  }
  if (ids.empty()) return py::make_tuple(0, "", false, 0, "", false);
  SpellSplitter splitter(mapping);
  RowCells row(1);
  size_t firstRun = 0;
  for (size_t r = 0; r < ids.size(); ++r) {
    row[0] = ids[r];
    if (splitter.Begins(row, nullptr) && r > 0 && firstRun == 0) firstRun = r;
  }
  if (firstRun == 0) firstRun = ids.size();
  row[0] = ids.front();
  const RowMapping::SpellKey first = mapping.KeyOf(row);
  const py::str firstId(first.id.data(), first.id.size());
  row[0] = ids.back();
  const RowMapping::SpellKey last = mapping.KeyOf(row);
  return py::make_tuple(rows, firstId, first.ties, firstRun,
                        py::str(last.id.data(), last.id.size()), last.ties);
}

// A frame's columns for a comparison: the form of each column it reads,
// None for the others (left empty).
FrameCells CompareCells(const std::vector<std::string>& header, size_t rows,
                        const py::list& forms) {
  if (forms.size() != header.size()) throw std::invalid_argument("one column form per header name");
  FrameCells cells;
  cells.header = header;
  cells.rows = rows;
  for (const py::handle& form : forms) {
    cells.columns.push_back(form.is_none()
                                ? std::vector<std::string_view>()
                                : ReadColumn(form.cast<py::tuple>(), rows, &cells.arena));
  }
  return cells;
}

// zeb.diff: the comparison of zeb diff on two frames: (its --json
// document, the changed records' header and their columns).
py::tuple DiffFrames(const std::vector<std::string>& oldHeader, size_t oldRows,
                     const py::list& oldForms, const std::vector<std::string>& newHeader,
                     size_t newRows, const py::list& newForms) {
  const FrameCells oldCells = CompareCells(oldHeader, oldRows, oldForms);
  const FrameCells newCells = CompareCells(newHeader, newRows, newForms);
  struct Collected : ChangedRecordSink {
    void Changed(const GroupedRecord& old, const GroupedRecord& now) override {
      const std::vector<std::string> cells = ChangedRecordCells(result->mode, old, now);
      if (columns.size() < cells.size()) columns.resize(cells.size());
      for (size_t c = 0; c < cells.size(); ++c) columns[c].push_back(cells[c]);
    }
    const DiffResult* result = nullptr;
    std::vector<std::vector<std::string>> columns;
  } changed;
  DiffResult result;
  changed.result = &result;
  Status compared;
  {
    py::gil_scoped_release unlocked;
    CellTableSource old(oldCells.header, oldCells.columns, oldCells.rows, "old_frame", "");
    CellTableSource now(newCells.header, newCells.columns, newCells.rows, "new_frame", "");
    compared = CompareOutputs(old, now, DiffOptions(), &changed, &result);
  }
  if (!compared.ok()) throw std::invalid_argument(compared.message());
  const std::vector<std::string> header = ChangedRecordColumns(result.mode);
  changed.columns.resize(header.size());
  return py::make_tuple(FormatDiffJson(result), header, changed.columns);
}

}  // namespace
}  // namespace zeb::python

PYBIND11_MODULE(_zeb, m) {
  using namespace zeb::python;
  using zeb::frames::AlreadyPreparedError;
  using zeb::frames::PrepareError;
  m.doc() = "The C++ side of the zeb package (private: use zeb.Grouper).";
  static py::exception<PrepareError> prepareError(m, "PrepareError", PyExc_RuntimeError);
  static py::exception<AlreadyPreparedError> alreadyPrepared(m, "AlreadyPreparedError",
                                                             prepareError.ptr());
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const AlreadyPreparedError& e) {
      alreadyPrepared(e.what());
    } catch (const PrepareError& e) {
      prepareError(e.what());
    }
  });
  m.def("prepare", &Prepare, py::arg("plugin"), py::arg("tables"), py::arg("key_file"),
        py::arg("bundled_tables"));
  m.def("set_missing_values", &SetMissingValues, py::arg("values"));
  m.def("schema", &Schema);
  m.def("process", &Process, py::arg("request"));
  m.def("explain", &Explain, py::arg("request"), py::arg("only_key"), py::arg("service_line"));
  m.def("spell_edges", &SpellEdges, py::arg("form"), py::arg("rows"), py::arg("mode"),
        py::arg("as_written"));
  m.def("column_fields", &ColumnFields, py::arg("header"), py::arg("mode"), py::arg("rename"),
        py::arg("columns_path"), py::arg("columns_text"));
  m.def("diff_frames", &DiffFrames, py::arg("old_header"), py::arg("old_rows"),
        py::arg("old_forms"), py::arg("new_header"), py::arg("new_rows"), py::arg("new_forms"));
  m.def("group_frame", &GroupFrameCells, py::arg("header"), py::arg("rows"), py::arg("columns"),
        py::arg("mode"), py::arg("threads"), py::arg("as_written"), py::arg("keep"),
        py::arg("keep_all"), py::arg("rename"), py::arg("columns_path"), py::arg("columns_text"),
        py::arg("flag_columns"), py::arg("chunk_rows"));
}
