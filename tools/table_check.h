// Checks a directory of enciphered reference tables for everything that
// would make CS_Prepare fail or would silently cut a table short, each
// problem with its file and line. Reads the files with the loaders' own
// layouts and reader, looks for what the modes declare they need, and
// prepares a processor of its own on them, so what it calls fatal is
// exactly what makes preparing fail. Usable from any thread; touches no
// shared state.
#ifndef ZEB_TOOLS_TABLE_CHECK_H_
#define ZEB_TOOLS_TABLE_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace zeb {

struct TableProblem {
  std::string file;  // the table's file name, e.g. "Lists.csv.enc"
  int64_t line = 0;  // the record's first line, from 1; 0 for the file as a whole
  std::string message;
  bool fatal = false;  // preparing fails on it; otherwise a warning
};

struct TableSize {
  std::string file;
  int64_t rows = 0;   // rows the loader would store or read past
  int64_t names = 0;  // lists, rules or grouping sets; 0 where not meaningful
  const char* namesLabel = "";
};

struct TableCheckReport {
  // The fatal problems first, led by the one preparing fails with; then the
  // warnings. Each kind in file loading order, then line order, whole-file
  // problems last within a file.
  std::vector<TableProblem> problems;
  std::vector<TableSize> sizes;  // the six tables in loading order
  bool ok() const { return problems.empty(); }
  // The problem preparing fails with; nullptr when it succeeds.
  const TableProblem* Fatal() const {
    return !problems.empty() && problems.front().fatal ? &problems.front() : nullptr;
  }
};

// REQUIRES: directory ends with '/' (it is followed directly by each file
// name, as CS_Prepare does).
TableCheckReport CheckTables(const std::string& directory, std::string_view key);

// "Lists.csv.enc:12: message", or "Lists.csv.enc: message" for line 0;
// marked, "Lists.csv.enc:12: error: message" or "...: warning: message".
std::string FormatProblem(const TableProblem& problem, bool marked = false);

// For a preparation that failed: the problem preparing fails with, and how
// many more the check finds with the command that lists them; nothing when
// it finds none that is fatal. Installed as the host's TableDiagnosis
// (client/table_setup.h).
Status DiagnoseTables(const std::string& directory, std::string_view key,
                      const std::string& checkCommand);

// The one-line summary of a clean check: "ok: ValidationLists 120 rows (10 lists), ...".
std::string FormatSizes(const TableCheckReport& report);

}  // namespace zeb

#endif  // ZEB_TOOLS_TABLE_CHECK_H_
