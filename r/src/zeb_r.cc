// The C++ side of the R package zeb (r/R/zeb.R is its documented
// interface; these entry points are private). It shares with the Python
// package the language-free core of frames/: the process's one prepared
// plug-in, loaded through the batch host's loader with the host's
// choice of tables and key, and the frame grouping over the host's row
// mapping (rows/); requests are explained with the explainer of zeb explain
// (tools/). Every entry point catches what the core throws and returns it as
// a failure (a list of class zeb_failure: kind, message) that the R side
// signals as a condition of its own class; only an interrupt leaves as R's
// own, through Rcpp, once the worker threads have stopped.
#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frames/frame_grouping.h"
#include "frames/frame_table.h"
#include "frames/plugin_session.h"
#include "r_json.h"
#include "rows/column_names.h"
#include "rows/episode_rows.h"
#include "tools/explain/explainer.h"
#include "tools/explain/json_report.h"

namespace zeb::r {
namespace {

using frames::FrameCells;
using frames::FrameOptions;
using frames::FrameOutput;
using frames::FrameStopped;
using frames::PluginSession;
using frames::SessionRequest;

// A failure the R side signals: kind is "prepare", "already_prepared",
// "usage" (an argument or the frame's columns) or "error".
SEXP Failure(const char* kind, const std::string& message) {
  Rcpp::List failure = Rcpp::List::create(Rcpp::Named("kind") = kind,
                                          Rcpp::Named("message") = Rcpp::String(message, CE_UTF8));
  failure.attr("class") = "zeb_failure";
  return failure;
}

// Runs body, turning what the core throws into a failure. An interrupt
// passes through, to Rcpp's END_RCPP.
template <typename Body>
SEXP Guarded(Body body) {
  try {
    return body();
  } catch (const Rcpp::internal::InterruptedException&) {
    throw;
  } catch (const frames::AlreadyPreparedError& e) {
    return Failure("already_prepared", e.what());
  } catch (const frames::PrepareError& e) {
    return Failure("prepare", e.what());
  } catch (const std::invalid_argument& e) {
    return Failure("usage", e.what());
  } catch (const std::exception& e) {
    return Failure("error", e.what());
  }
}

// A character vector of one UTF-8 text.
SEXP TextValue(const std::string& text) {
  SEXP value = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(value, 0, Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8));
  UNPROTECT(1);
  return value;
}

std::optional<std::string> OptionalText(SEXP value) {
  if (Rf_isNull(value)) return std::nullopt;
  return Rcpp::as<std::string>(value);
}

// A text of R as UTF-8: CHARSXPs in UTF-8 or ASCII are viewed in place
// (they live as long as the vector holding them), others are translated
// into memory R frees when the call returns; bytes pass as they stand.
std::string_view Utf8(SEXP text) {
  if (Rf_getCharCE(text) == CE_BYTES) return std::string_view(CHAR(text), LENGTH(text));
  const char* translated = Rf_translateCharUTF8(text);
  if (translated == CHAR(text)) return std::string_view(translated, LENGTH(text));
  return std::string_view(translated);
}

std::string Utf8String(SEXP text) {
  const std::string_view view = Utf8(text);
  return std::string(view);
}

// One column of the frame as cell texts. Character columns are viewed in
// place; factors give their labels; numbers and logicals are written as R
// writes them (whole numbers without a decimal point). A missing value (NA,
// NaN) is an empty cell. The R side has made every other kind character.
std::vector<std::string_view> ReadColumn(SEXP column, size_t rows, frames::TextArena* arena,
                                         bool* numeric) {
  std::vector<std::string_view> cells(rows);
  *numeric = false;
  char buffer[64];
  switch (TYPEOF(column)) {
    case STRSXP:
      for (size_t r = 0; r < rows; ++r) {
        SEXP text = STRING_ELT(column, r);
        if (text != NA_STRING) cells[r] = Utf8(text);
      }
      break;
    case INTSXP: {
      const int* values = INTEGER(column);
      if (Rf_isFactor(column)) {
        SEXP levels = Rf_getAttrib(column, R_LevelsSymbol);
        const int count = Rf_length(levels);
        for (size_t r = 0; r < rows; ++r) {
          if (values[r] != NA_INTEGER && values[r] >= 1 && values[r] <= count)
            cells[r] = Utf8(STRING_ELT(levels, values[r] - 1));
        }
        break;
      }
      *numeric = true;
      for (size_t r = 0; r < rows; ++r) {
        if (values[r] == NA_INTEGER) continue;
        const int size = std::snprintf(buffer, sizeof buffer, "%d", values[r]);
        cells[r] = arena->Store(std::string_view(buffer, size));
      }
      break;
    }
    case REALSXP: {
      *numeric = true;
      const double* values = REAL(column);
      for (size_t r = 0; r < rows; ++r) {
        const double value = values[r];
        if (std::isnan(value)) continue;
        const bool whole = std::abs(value) < 1e15 && value == std::trunc(value);
        const int size = std::snprintf(buffer, sizeof buffer, whole ? "%.0f" : "%.15g", value);
        cells[r] = arena->Store(std::string_view(buffer, size));
      }
      break;
    }
    case LGLSXP: {
      const int* values = LOGICAL(column);
      for (size_t r = 0; r < rows; ++r) {
        if (values[r] != NA_LOGICAL) cells[r] = values[r] ? "TRUE" : "FALSE";
      }
      break;
    }
    default:
      throw std::invalid_argument("a column of the frame is neither text, number nor factor");
  }
  return cells;
}

// The output columns "Spell.Success" and "Success" (the first of each name,
// before any kept column) as logicals.
bool IsSuccessColumn(const std::vector<std::string>& header, size_t column) {
  const std::string& name = header[column];
  if (name != "Success" && name != "Spell.Success") return false;
  for (size_t c = 0; c < column; ++c) {
    if (header[c] == name) return false;
  }
  return true;
}

// R's texts (CHARSXPs) for the output cells of one column. Most columns
// repeat a few values ("A01", a spell's id on each of its rows), so a
// column's texts are made once each while repeats are common; R keeps the
// ones made alive in the column they are set in.
class CharMaker {
 public:
  SEXP Make(std::string_view text) {
    if (text == last_ && lastMade_ != nullptr) return lastMade_;
    ++asked_;
    SEXP made = nullptr;
    if (caching_) {
      auto it = made_.find(text);
      if (it != made_.end()) {
        ++hits_;
        made = it->second;
      }
    }
    if (made == nullptr) {
      made = Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8);
      if (caching_ && made_.size() < kMaxMade) made_.emplace(text, made);
      // A column of mostly distinct values (an id) gains nothing here.
      if (caching_ && asked_ == kTrial && hits_ * 2 < asked_) caching_ = false;
    }
    last_ = text;
    lastMade_ = made;
    return made;
  }

 private:
  static constexpr size_t kMaxMade = 4096;
  static constexpr size_t kTrial = 2048;
  std::unordered_map<std::string_view, SEXP> made_;  // views into the output's arenas
  bool caching_ = true;
  size_t asked_ = 0;
  size_t hits_ = 0;
  std::string_view last_;
  SEXP lastMade_ = nullptr;
};

// One output column, piece after piece: texts, an empty cell NA unless
// text; or a logical column.
SEXP OutputColumn(const FrameOutput& output, size_t column, size_t rows, bool logical, bool text) {
  SEXP values = PROTECT(Rf_allocVector(logical ? LGLSXP : STRSXP, rows));
  CharMaker maker;
  size_t at = 0;
  for (const auto& piece : output.pieces) {
    for (std::string_view cell : piece->columns[column]) {
      if (at == rows) {
        UNPROTECT(1);
        throw std::runtime_error("the grouping gave more rows than the frame has");
      }
      if (logical) {
        LOGICAL(values)[at++] = cell == "true" ? TRUE : cell == "false" ? FALSE : NA_LOGICAL;
      } else if (cell.empty() && !text) {
        SET_STRING_ELT(values, at++, NA_STRING);
      } else {
        SET_STRING_ELT(values, at++, maker.Make(cell));
      }
    }
  }
  UNPROTECT(1);
  if (at != rows) throw std::runtime_error("the grouping gave fewer rows than the frame has");
  return values;
}

void CheckInterrupt(void*) { R_CheckUserInterrupt(); }

// True when R has an interrupt (Ctrl-C) pending; it is then taken, and
// raised again once the grouping has stopped.
bool InterruptPending() { return R_ToplevelExec(CheckInterrupt, nullptr) == FALSE; }

}  // namespace
}  // namespace zeb::r

using namespace zeb;
using namespace zeb::r;

extern "C" {

SEXP zeb_r_prepare(SEXP plugin, SEXP tables, SEXP keyFile, SEXP bundled) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    SessionRequest request{Rcpp::as<std::string>(plugin), OptionalText(tables),
                           OptionalText(keyFile), Rcpp::as<std::string>(bundled)};
    PluginSession& session = PluginSession::Get();
    session.Prepare(request);
    const TableChoice& choice = session.tables();
    return Rcpp::List::create(Rcpp::Named("directory") = choice.directory,
                              Rcpp::Named("bundled") = choice.bundled,
                              Rcpp::Named("key_source") = choice.keySource);
  });
  END_RCPP
}

SEXP zeb_r_schema() {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP { return TextValue(PluginSession::Get().schemaDocument()); });
  END_RCPP
}

SEXP zeb_r_process(SEXP request) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    const std::string text = Utf8String(STRING_ELT(request, 0));
    if (text.find('\0') != std::string::npos)
      throw std::invalid_argument("the request contains a zero byte");
    std::vector<char> buffer(1 << 16);
    std::string_view response;
    if (!PluginSession::Get().plugin().Process(text.c_str(), &buffer, &response))
      throw std::runtime_error("the plug-in gave no response");
    return TextValue(std::string(response));
  });
  END_RCPP
}

SEXP zeb_r_explain(SEXP request, SEXP onlyKey, SEXP serviceLine) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    const std::string text = Utf8String(STRING_ELT(request, 0));
    const Processor& processor = PluginSession::Get().ExplainProcessor();
    ExplainOptions options;
    options.onlyKey = OptionalText(onlyKey);
    options.serviceLine = OptionalText(serviceLine);
    SpellTrail trail;
    ExplainRequest(processor, text, options, &trail);
    return TextValue(JsonReport(trail));
  });
  END_RCPP
}

// header: the frame's names; columns: its columns (each character, factor,
// integer, double or logical); rename: a named character vector (column =
// field); columnsText: the map file's text, read by R.
SEXP zeb_r_group_frame(SEXP header, SEXP columns, SEXP rowCount, SEXP mode, SEXP threads,
                       SEXP asWritten, SEXP keep, SEXP keepAll, SEXP rename, SEXP columnsPath,
                       SEXP columnsText, SEXP text) {
  BEGIN_RCPP
  bool interrupted = false;
  SEXP result = Guarded([&]() -> SEXP {
    FrameCells input;
    const Rcpp::CharacterVector names(header);
    for (R_xlen_t c = 0; c < names.size(); ++c) input.header.push_back(Utf8String(names[c]));
    input.rows = static_cast<size_t>(Rf_asReal(rowCount));
    if (Rf_length(columns) != static_cast<int>(input.header.size()))
      throw std::invalid_argument("one column per header name");
    FrameOptions options;
    for (size_t c = 0; c < input.header.size(); ++c) {
      SEXP column = VECTOR_ELT(columns, c);
      if (static_cast<size_t>(Rf_xlength(column)) != input.rows)
        throw std::invalid_argument("the frame's columns are not all of one length");
      bool numeric = false;
      input.columns.push_back(ReadColumn(column, input.rows, &input.arena, &numeric));
      options.numeric.push_back(numeric);
    }
    options.readAsText = "read files with colClasses = \"character\"";
    options.rows.unnamedFrame = "a file read with header = FALSE has the names V1, V2, ...";
    options.rows.mode = Rcpp::as<std::string>(mode);
    options.rows.asWritten = Rcpp::as<bool>(asWritten);
    options.rows.keepAll = Rcpp::as<bool>(keepAll);
    const Rcpp::CharacterVector kept(keep);
    for (R_xlen_t k = 0; k < kept.size(); ++k) options.rows.keep.push_back(Utf8String(kept[k]));
    const Rcpp::CharacterVector fields(rename);
    if (fields.size() > 0) {
      const Rcpp::CharacterVector from(Rf_getAttrib(rename, R_NamesSymbol));
      for (R_xlen_t m = 0; m < fields.size(); ++m) {
        const std::string column = Utf8String(from[m]);
        const std::string field = Utf8String(fields[m]);
        options.rows.rename.push_back(
            ColumnMapEntry{column, field, "rename: " + column + "=" + field});
      }
    }
    const std::string mapPath = Rcpp::as<std::string>(columnsPath);
    if (!mapPath.empty()) {
      std::string mapText = Utf8String(STRING_ELT(columnsText, 0));
      if (mapText.rfind("\xEF\xBB\xBF", 0) == 0) mapText.erase(0, 3);
      if (const Status read = ParseColumnMap(mapText, "columns: " + mapPath, &options.rows.rename);
          !read.ok()) {
        throw std::invalid_argument(read.message());
      }
    }
    options.threads = Rcpp::as<int>(threads);
    options.stopRequested = [&interrupted] { return interrupted = InterruptPending(); };

    FrameOutput output;
    try {
      frames::GroupFrame(PluginSession::Get(), input, options, &output);
    } catch (const FrameStopped&) {
      if (interrupted) return R_NilValue;
      throw;
    }
    const bool asText = Rcpp::as<bool>(text);
    const size_t width = output.header.size();
    Rcpp::List outputColumns(width);
    Rcpp::CharacterVector outputNames(width);
    for (size_t c = 0; c < width; ++c) {
      outputNames[c] = Rcpp::String(output.header[c], CE_UTF8);
      outputColumns[c] =
          OutputColumn(output, c, input.rows, !asText && IsSuccessColumn(output.header, c), asText);
    }
    outputColumns.attr("names") = outputNames;
    Rcpp::CharacterVector warnings(output.warnings.size());
    for (size_t w = 0; w < output.warnings.size(); ++w)
      warnings[w] = Rcpp::String(output.warnings[w], CE_UTF8);
    return Rcpp::List::create(Rcpp::Named("columns") = outputColumns,
                              Rcpp::Named("warnings") = warnings);
  });
  // Every C++ object of the grouping is gone: R's interrupt may jump now.
  if (interrupted) throw Rcpp::internal::InterruptedException();
  return result;
  END_RCPP
}

SEXP zeb_r_from_json(SEXP text) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP { return FromJson(Utf8(STRING_ELT(text, 0))); });
  END_RCPP
}

SEXP zeb_r_to_json(SEXP value, SEXP arrayNames) {
  BEGIN_RCPP
  return Guarded([&]() -> SEXP {
    std::vector<std::string> names;
    const Rcpp::CharacterVector given(arrayNames);
    for (R_xlen_t n = 0; n < given.size(); ++n) names.push_back(Utf8String(given[n]));
    return TextValue(ToJson(value, names));
  });
  END_RCPP
}

static const R_CallMethodDef kCallMethods[] = {
    {"zeb_r_prepare", reinterpret_cast<DL_FUNC>(&zeb_r_prepare), 4},
    {"zeb_r_schema", reinterpret_cast<DL_FUNC>(&zeb_r_schema), 0},
    {"zeb_r_process", reinterpret_cast<DL_FUNC>(&zeb_r_process), 1},
    {"zeb_r_explain", reinterpret_cast<DL_FUNC>(&zeb_r_explain), 3},
    {"zeb_r_group_frame", reinterpret_cast<DL_FUNC>(&zeb_r_group_frame), 12},
    {"zeb_r_from_json", reinterpret_cast<DL_FUNC>(&zeb_r_from_json), 1},
    {"zeb_r_to_json", reinterpret_cast<DL_FUNC>(&zeb_r_to_json), 2},
    {nullptr, nullptr, 0}};

void R_init_zeb(DllInfo* info) {
  R_registerRoutines(info, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(info, FALSE);
}

}  // extern "C"
