#include "tools/table_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_data.h"
#include "refdata/rule_definition.h"
#include "refdata/table_key.h"

namespace zeb {
namespace {

bool IsBlankByte(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\r'; }

// An empty line, or the zero bytes that pad the last cipher block.
bool IsBlankRecord(const std::vector<std::string>& fields) {
  return fields.size() == 1 &&
         std::all_of(fields[0].begin(), fields[0].end(), IsBlankByte);
}

bool LooksDeciphered(const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    for (const char c : field) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\0') || byte == 0x7F) return false;
    }
  }
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Rows(int64_t n) { return n == 1 ? "1 row" : std::to_string(n) + " rows"; }

// The records of one table file in loader order, with the line each starts
// on. Next() stops where the loader stops: at the first record whose width
// the table does not accept, which it reports unless only blank lines or
// padding remain.
class TableScan {
 public:
  // widthText says what accepts() accepts, for the messages.
  TableScan(std::string file, std::function<bool(int)> accepts, std::string widthText,
            TableCheckReport* report)
      : file_(std::move(file)),
        accepts_(std::move(accepts)),
        widthText_(std::move(widthText)),
        report_(report) {}

  // False (with the problem reported) when the file cannot be read.
  bool Open(const std::string& directory, std::string_view key, bool skipFirstLine) {
    const std::string path = directory + file_;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      Report(0, errno == ENOENT ? "missing file" : "cannot be read: " + std::string(std::strerror(errno)));
      return false;
    }
    TableFormat format;
    format.skipFirstLine = skipFirstLine;
    if (!reader_.Open(path, key, format)) {
      Report(0, "cannot be read: " + std::string(std::strerror(errno)));
      return false;
    }
    if (info.st_size % 8 != 0) {
      Report(0, "is " + std::to_string(info.st_size) +
                    " bytes long, not a whole number of 8-byte cipher blocks: its last "
                    "block deciphers to noise (a damaged or cut-short file?)");
    }
    nextLine_ = skipFirstLine ? 2 : 1;
    return true;
  }

  bool Next() {
    if (ended_) return false;
    const int width = reader_.ReadRecord();
    if (width == 0) return End();
    line_ = nextLine_;
    for (const std::string& field : reader_.recordFields()) {
      nextLine_ += std::count(field.begin(), field.end(), '\n');
    }
    ++nextLine_;
    if (accepts_(width)) {
      ++rows_;
      return true;
    }
    ReportCut(width);
    return End();
  }

  const std::vector<std::string>& fields() const { return reader_.recordFields(); }
  int64_t line() const { return line_; }
  int64_t rows() const { return rows_; }
  void Report(int64_t line, const std::string& message) {
    report_->problems.push_back(TableProblem{file_, line, message});
  }

 private:
  bool End() {
    ended_ = true;
    return false;
  }

  void ReportCut(int width) {
    const bool blank = IsBlankRecord(reader_.recordFields());
    const bool text = LooksDeciphered(reader_.recordFields());
    const int64_t cutLine = line_;
    int64_t lost = 0;
    while (reader_.ReadRecord() > 0) {
      if (!IsBlankRecord(reader_.recordFields())) ++lost;
    }
    if (blank && lost == 0) return;  // blank lines or padding at the end
    const std::string after =
        lost == 0 ? "" : " and the " + Rows(lost) + " after it " + (lost == 1 ? "is" : "are") + " never read";
    if (rows_ == 0 && !text) {
      Report(cutLine, "does not decipher to text: is the file enciphered with this key?");
    } else if (blank) {
      Report(cutLine, "empty line: the table ends here" + after);
    } else {
      Report(cutLine, std::to_string(width) + (width == 1 ? " field" : " fields") +
                          " where the table has " + widthText_ + ": the table ends here" +
                          (lost == 0 ? ", and this row is not read" : after));
    }
  }

  std::string file_;
  std::function<bool(int)> accepts_;
  std::string widthText_;
  TableCheckReport* report_;
  EncryptedTableReader reader_;
  int64_t line_ = 0;
  int64_t nextLine_ = 1;
  int64_t rows_ = 0;
  bool ended_ = false;
};

std::function<bool(int)> Exactly(int n) {
  return [n](int width) { return width == n; };
}

// The names the modes look up while they prepare.
struct RequiredList {
  const char* name;
  const char* consequence;
};

const RequiredList kRequiredLists[] = {
    {"Approach", "neither mode can be prepared"},
    {"Site", "neither mode can be prepared"},
    {"ProcHier", "neither mode can be prepared"},
    {"HV_dom", "neither mode can be prepared"},
    {"HV_dom_sp", "the APC mode cannot be prepared"},
};

struct RequiredValidationList {
  const char* name;
  const char* modes;
};

const RequiredValidationList kRequiredValidationLists[] = {
    {"ADMIMETH", "APC"}, {"Age", "APC and NAC"},    {"SEX", "APC and NAC"},
    {"MAINSPEF", "APC and NAC"}, {"CLASSPAT", "APC"}, {"TRETSPEF", "APC and NAC"},
    {"ATTENDED", "NAC"}, {"REFSOURC", "NAC"},       {"OPCS", "APC and NAC"},
    {"ICD", "APC and NAC"},
};

const char* FieldOfValidationList(const std::string& list) {
  if (list == "OPCS") return "Procedure";
  if (list == "ICD") return "Diagnosis";
  return nullptr;
}

}  // namespace

TableCheckReport CheckTables(const std::string& directory, std::string_view key) {
  TableCheckReport report;
  if (key.size() != kTableKeyLength) {
    report.problems.push_back(TableProblem{
        "", 0,
        "the table key is " + std::to_string(key.size()) + " bytes long; it must be " +
            std::to_string(kTableKeyLength) + " (no table can be opened)"});
    return report;
  }

  // ValidationLists: list name, permitted value.
  std::set<std::string> validationLists;
  TableScan validation(kValidationListsFile, Exactly(2), "2", &report);
  const bool haveValidation = validation.Open(directory, key, false);
  while (validation.Next()) validationLists.insert(validation.fields()[0]);
  if (haveValidation) {
    for (const RequiredValidationList& required : kRequiredValidationLists) {
      if (validationLists.count(required.name)) continue;
      const char* field = FieldOfValidationList(required.name);
      validation.Report(0, "the validation list " + Quoted(required.name) + " is missing: " +
                               required.modes + " leave " + Quoted(field ? field : required.name) +
                               " unvalidated");
    }
  }

  // Lists: list name, code, value.
  std::set<std::string> lists;
  TableScan listScan(kListsFile, Exactly(3), "3", &report);
  const bool haveLists = listScan.Open(directory, key, false);
  while (listScan.Next()) {
    const auto& f = listScan.fields();
    lists.insert(f[0]);
    if (!f[2].empty() && !ConvertTableInteger(f[2])) {
      listScan.Report(listScan.line(), "the value " + Quoted(f[2]) + " of " + Quoted(f[1]) +
                                           " in the list " + Quoted(f[0]) +
                                           " is not a number: it is read as -1");
    }
  }
  if (haveLists) {
    for (const RequiredList& required : kRequiredLists) {
      if (!lists.count(required.name)) {
        listScan.Report(0, "the list " + Quoted(required.name) + " is missing: " + required.consequence);
      }
    }
  }

  // RuleDefs: rule, operator, data item, from, to, threshold, list.
  std::set<std::string> rules;
  TableScan ruleScan(kRuleDefsFile, Exactly(7), "7", &report);
  const bool haveRules = ruleScan.Open(directory, key, false);
  static const char* const kNumberColumns[] = {"from", "to", "threshold"};
  while (ruleScan.Next()) {
    const auto& f = ruleScan.fields();
    if (f[0].empty()) continue;  // the loader skips a row without a rule name
    if (!RuleKindFromName(f[1])) {
      ruleScan.Report(ruleScan.line(), "unknown operator " + Quoted(f[1]) + " in the rule " +
                                           Quoted(f[0]) + ": the row is skipped");
      continue;
    }
    rules.insert(f[0]);
    for (int column = 3; column <= 5; ++column) {
      if (!f[column].empty() && !ConvertTableInteger(f[column])) {
        ruleScan.Report(ruleScan.line(),
                        "column " + std::to_string(column + 1) + " (" + kNumberColumns[column - 3] +
                            ") " + Quoted(f[column]) + " of the rule " + Quoted(f[0]) +
                            " is not a number: the clause gets from 1, to 1, threshold 0");
      }
    }
    if (haveLists && !f[6].empty() && f[6] != "Default" && !lists.count(f[6])) {
      ruleScan.Report(ruleScan.line(), "the rule " + Quoted(f[0]) + " names the list " + Quoted(f[6]) +
                                           " that " + kListsFile +
                                           " does not hold: loading fails here (Rule missing from "
                                           "list table)");
    }
  }

  // TriggerAndRulesToHrg: grouping set, variant, order key, rule, service
  // line, -, gate rule, -. The first line is a heading and never read.
  std::set<std::pair<std::string, std::string>> identificationTables;
  std::set<std::string> groupingSets;
  TableScan triggerScan(kTriggerAndRulesToHrgFile, [](int width) { return width >= 8; }, "8 or more",
                        &report);
  const bool haveTrigger = triggerScan.Open(directory, key, true);
  if (haveTrigger) {
    EncryptedTableReader heading;
    if (heading.Open(directory + kTriggerAndRulesToHrgFile, key, TableFormat{}) &&
        heading.ReadRecord() >= 8) {
      const auto& f = heading.recordFields();
      if ((f[0] == "APC" || f[0] == "NAC") && !f[4].empty()) {
        triggerScan.Report(1, "the first line is the heading and never read, yet it holds a row (" +
                                  f[0] + ", " + f[1] + ", " + f[2] + ", service line " + f[4] + ")");
      }
    }
  }
  while (triggerScan.Next()) {
    const auto& f = triggerScan.fields();
    if (f[4].empty()) continue;  // a row without a service line is skipped
    identificationTables.emplace(f[0], f[1]);
    groupingSets.insert(f[0]);
    if (!haveRules) continue;
    if (!rules.count(f[3])) {
      triggerScan.Report(triggerScan.line(), "the entry rule " + Quoted(f[3]) + " of the service line " +
                                                 Quoted(f[4]) + " is not defined in " + kRuleDefsFile +
                                                 ": loading fails here");
    }
    if (!rules.count(f[6])) {
      triggerScan.Report(triggerScan.line(), "the gate rule " + Quoted(f[6]) + " of the service line " +
                                                 Quoted(f[4]) + " is not defined in " + kRuleDefsFile +
                                                 ": loading fails here");
    }
  }
  if (haveTrigger) {
    for (const char* mode : {"APC", "NAC"}) {
      if (!identificationTables.count({mode, "Default"})) {
        triggerScan.Report(0, "no rows for the grouping set " + Quoted(mode) + ", variant \"Default\": the " +
                                  mode + " mode cannot be prepared");
      }
    }
  }

  TableScan npocScan(kServiceLineToNPoCFile, Exactly(2), "2", &report);
  if (npocScan.Open(directory, key, false)) {
    while (npocScan.Next()) {
    }
  }
  TableScan outputScan(kServiceLineToOutputCodeFile, Exactly(2), "2", &report);
  if (outputScan.Open(directory, key, false)) {
    while (outputScan.Next()) {
    }
  }

  report.sizes = {
      {kValidationListsFile, validation.rows(), static_cast<int64_t>(validationLists.size()), "lists"},
      {kListsFile, listScan.rows(), static_cast<int64_t>(lists.size()), "lists"},
      {kRuleDefsFile, ruleScan.rows(), static_cast<int64_t>(rules.size()), "rules"},
      {kTriggerAndRulesToHrgFile, triggerScan.rows(), static_cast<int64_t>(groupingSets.size()),
       "grouping sets"},
      {kServiceLineToNPoCFile, npocScan.rows(), 0, ""},
      {kServiceLineToOutputCodeFile, outputScan.rows(), 0, ""},
  };
  // Files in loading order, and within a file by line, whole-file problems
  // last (they are often the consequence of a table cut short).
  auto fileRank = [&report](const std::string& file) {
    for (size_t i = 0; i < report.sizes.size(); ++i) {
      if (report.sizes[i].file == file) return static_cast<int>(i);
    }
    return -1;
  };
  std::stable_sort(report.problems.begin(), report.problems.end(),
                   [&fileRank](const TableProblem& a, const TableProblem& b) {
                     const int64_t lineA = a.line == 0 ? INT64_MAX : a.line;
                     const int64_t lineB = b.line == 0 ? INT64_MAX : b.line;
                     return std::make_pair(fileRank(a.file), lineA) < std::make_pair(fileRank(b.file), lineB);
                   });
  return report;
}

std::string FormatProblem(const TableProblem& problem) {
  if (problem.file.empty()) return problem.message;
  if (problem.line == 0) return problem.file + ": " + problem.message;
  return problem.file + ":" + std::to_string(problem.line) + ": " + problem.message;
}

std::optional<std::string> DiagnoseTables(const std::string& directory, std::string_view key) {
  const TableCheckReport report = CheckTables(directory, key);
  if (report.ok()) return std::nullopt;
  std::string cause = FormatProblem(report.problems.front());
  if (report.problems.size() > 1) {
    cause += " (and " + std::to_string(report.problems.size() - 1) + " more: run 'zeb tables check " +
             directory + "')";
  }
  return cause;
}

std::string FormatSizes(const TableCheckReport& report) {
  std::string line = "ok:";
  for (size_t i = 0; i < report.sizes.size(); ++i) {
    const TableSize& size = report.sizes[i];
    std::string name = size.file.substr(0, size.file.find('.'));
    line += (i == 0 ? " " : ", ") + name + " " + Rows(size.rows);
    if (size.names > 0) line += " (" + std::to_string(size.names) + " " + size.namesLabel + ")";
  }
  return line;
}

}  // namespace zeb
