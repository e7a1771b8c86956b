#include "tools/table_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <tuple>
#include <utility>

#include "modes/mode_bindings.h"
#include "platform/platform.h"
#include "plugin/processor.h"
#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_data.h"
#include "refdata/rule_definition.h"
#include "refdata/table_codec.h"
#include "refdata/table_key.h"
#include "refdata/table_layout.h"
#include "rules/service_line_identifier.h"

namespace zeb {
namespace {

bool IsBlankByte(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\r'; }

// An empty line, or the zero bytes that pad the last cipher block.
bool IsBlankRecord(const std::vector<std::string>& fields) {
  return fields.size() == 1 && std::all_of(fields[0].begin(), fields[0].end(), IsBlankByte);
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

constexpr const char* kUndeciphered =
    "does not decipher to text: is the file enciphered with another key? (give its key with "
    "--key-file FILE, "
    "or ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE)";

std::string Rows(int64_t n) { return n == 1 ? "1 row" : std::to_string(n) + " rows"; }

// The records of one table file in loader order (see TableRows), and the
// problems found in it. Reports where the loader stops, unless only blank
// lines or padding remain.
class TableScan {
 public:
  TableScan(const TableLayout& layout, TableCheckReport* report)
      : layout_(layout), report_(report), rows_(reader_, layout) {}

  // False (with the problem reported) when the file cannot be read or does
  // not decipher: nothing is to be inferred from its rows then.
  bool Open(const std::string& directory, std::string_view key) {
    const std::string path = directory + layout_.fileName;
    if (!reader_.Open(path, key, layout_.format)) {
      Report(0, DescribeUnopenableFile(path), true);
      return false;
    }
    if (!StartsAsTableText(path, key)) {
      undeciphered_ = true;
      Report(1, kUndeciphered);  // fatal when preparing fails (see CheckTables)
      return false;
    }
    platform::FileStatus info;
    if (platform::Stat(path, &info) && info.size % 8 != 0) {
      Report(0, "is " + std::to_string(info.size) +
                    " bytes long, not a whole number of 8-byte cipher blocks: its last "
                    "block deciphers to noise (a damaged or cut-short file?)");
    }
    open_ = true;
    return true;
  }

  bool Next() {
    if (!open_) return false;
    if (rows_.Next()) {
      ++rowsRead_;
      return true;
    }
    if (rows_.width() > 0 && !cutReported_) {
      cutReported_ = true;
      ReportCut();
    }
    return false;
  }

  const std::vector<std::string>& fields() const { return rows_.fields(); }
  int64_t line() const { return rows_.line(); }
  int64_t rows() const { return rowsRead_; }
  const TableLayout& layout() const { return layout_; }
  bool undeciphered() const { return undeciphered_; }
  void Report(int64_t line, const std::string& message, bool fatal = false) {
    report_->problems.push_back(TableProblem{layout_.fileName, line, message, fatal});
  }
  void Report(const Status& status) {
    report_->problems.push_back(TableProblem{status.file(), status.line(), status.message(), true});
  }

 private:
  void ReportCut() {
    const int width = rows_.width();
    const bool blank = IsBlankRecord(rows_.fields());
    const bool text = LooksDeciphered(rows_.fields());
    const int64_t cutLine = rows_.line();
    int64_t lost = 0;
    while (reader_.ReadRecord() > 0) {
      if (!IsBlankRecord(reader_.recordFields())) ++lost;
    }
    if (blank && lost == 0) return;  // blank lines or padding at the end
    const std::string after = lost == 0 ? ""
                                        : " and the " + Rows(lost) + " after it " +
                                              (lost == 1 ? "is" : "are") + " never read";
    if (rowsRead_ == 0 && !text) {
      undeciphered_ = true;
      Report(cutLine, kUndeciphered);
    } else if (blank) {
      Report(cutLine, "empty line: the table ends here" + after);
    } else {
      Report(cutLine, std::to_string(width) + (width == 1 ? " field" : " fields") +
                          " where the table has " + layout_.WidthText() + ": the table ends here" +
                          (lost == 0 ? ", and this row is not read" : after));
    }
  }

  const TableLayout& layout_;
  TableCheckReport* report_;
  EncryptedTableReader reader_;
  TableRows rows_;
  int64_t rowsRead_ = 0;
  bool open_ = false;
  bool cutReported_ = false;
  bool undeciphered_ = false;
};

// A validation list, the field it checks and the modes that check it, in
// the order the modes declare their checks.
struct ValidationListUse {
  std::string list;
  std::string field;
  std::vector<std::string> modes;
};

std::vector<ValidationListUse> ValidationListUses() {
  std::vector<ValidationListUse> uses;
  for (const ModeDeclaration* mode : Processor::ModeDeclarations()) {
    for (const ValidationCheckSpec& check : *mode->checks) {
      auto it = std::find_if(uses.begin(), uses.end(), [&check](const ValidationListUse& use) {
        return use.list == check.listName;
      });
      if (it == uses.end()) {
        uses.push_back({std::string(check.listName), std::string(check.fieldName), {}});
        it = uses.end() - 1;
      }
      it->modes.emplace_back(mode->name);
    }
  }
  return uses;
}

std::string JoinModes(const std::vector<std::string>& modes) {
  std::string text;
  for (size_t i = 0; i < modes.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == modes.size() ? " and " : ", ") + modes[i];
  }
  return text;
}

// The six tables as the check reads them, in loading order: each file's
// scan, whether it could be read, and the names its rows define.
struct CheckedTables {
  explicit CheckedTables(TableCheckReport* report)
      : validation(LayoutOf(TableId::ValidationLists), report),
        lists(LayoutOf(TableId::Lists), report),
        rules(LayoutOf(TableId::RuleDefs), report),
        triggers(LayoutOf(TableId::TriggerAndRulesToHrg), report),
        npoc(LayoutOf(TableId::ServiceLineToNPoC), report),
        outputs(LayoutOf(TableId::ServiceLineToOutputCode), report) {}

  TableScan validation;
  TableScan lists;
  TableScan rules;
  TableScan triggers;
  TableScan npoc;
  TableScan outputs;
  bool haveLists = false;
  bool haveRules = false;
  bool haveTriggers = false;
  std::set<std::string> validationListNames;
  std::set<std::string> listNames;
  std::set<std::string> ruleNames;
  std::set<std::string> groupingSets;
  std::set<std::pair<std::string, std::string>> identificationTables;  // grouping set, variant

  const TableScan* scans[kTableCount] = {&validation, &lists, &rules, &triggers, &npoc, &outputs};
};

// ValidationLists: list name, permitted value.
void CheckValidationLists(const std::string& directory, std::string_view key, CheckedTables& t) {
  const bool open = t.validation.Open(directory, key);
  while (t.validation.Next()) t.validationListNames.insert(t.validation.fields()[0]);
  if (!open) return;
  for (const ValidationListUse& use : ValidationListUses()) {
    if (t.validationListNames.count(use.list)) continue;
    t.validation.Report(0, "the validation list " + Quoted(use.list) +
                               " is missing: " + JoinModes(use.modes) + " leave " +
                               Quoted(use.field) + " unvalidated");
  }
}

// Lists: list name, code, value.
void CheckLists(const std::string& directory, std::string_view key, CheckedTables& t) {
  TableScan& scan = t.lists;
  t.haveLists = scan.Open(directory, key);
  while (scan.Next()) {
    const auto& f = scan.fields();
    t.listNames.insert(f[0]);
    if (!f[2].empty() && !ConvertTableInteger(f[2])) {
      scan.Report(scan.line(), "the value " + Quoted(f[2]) + " of " + Quoted(f[1]) +
                                   " in the list " + Quoted(f[0]) +
                                   " is not a number: it is read as -1");
    }
  }
}

// RuleDefs: rule, operator, data item, from, to, threshold, list.
void CheckRuleDefs(const std::string& directory, std::string_view key, CheckedTables& t) {
  TableScan& scan = t.rules;
  t.haveRules = scan.Open(directory, key);
  while (scan.Next()) {
    const auto& f = scan.fields();
    if (f[0].empty()) continue;  // the loader skips a row without a rule name
    if (!RuleKindFromName(f[1])) {
      scan.Report(scan.line(), "unknown operator " + Quoted(f[1]) + " in the rule " + Quoted(f[0]) +
                                   ": the row is skipped");
      continue;
    }
    t.ruleNames.insert(f[0]);
    for (int column = 3; column <= 5; ++column) {
      if (!f[column].empty() && !ConvertTableInteger(f[column])) {
        scan.Report(scan.line(), "column " + std::to_string(column + 1) + " (" +
                                     scan.layout().columns[column] + ") " + Quoted(f[column]) +
                                     " of the rule " + Quoted(f[0]) +
                                     " is not a number: the clause gets from 1, to 1, threshold 0");
      }
    }
    if (t.haveLists && !f[6].empty() && f[6] != "Default" && !t.listNames.count(f[6])) {
      scan.Report(scan.line(), RuleMissingFromListMessage(f[0], f[6]), true);
    }
  }
}

// The first line of TriggerAndRulesToHrg is a heading and never read: a
// row there is lost.
void CheckTriggerHeading(const std::string& directory, std::string_view key, CheckedTables& t) {
  const TableLayout& layout = t.triggers.layout();
  EncryptedTableReader heading;
  TableFormat withHeading = layout.format;
  withHeading.skipFirstLine = false;
  if (!heading.Open(directory + layout.fileName, key, withHeading) ||
      !layout.Accepts(heading.ReadRecord()))
    return;
  const auto& f = heading.recordFields();
  bool namesAMode = false;
  for (const ModeDeclaration* mode : Processor::ModeDeclarations())
    namesAMode = namesAMode || f[0] == mode->name;
  if (namesAMode && !f[4].empty()) {
    t.triggers.Report(1, "the first line is the heading and never read, yet it holds a row (" +
                             f[0] + ", " + f[1] + ", " + f[2] + ", service line " + f[4] + ")");
  }
}

// TriggerAndRulesToHrg: grouping set, variant, order key, rule, service
// line, -, gate rule, -.
void CheckTriggers(const std::string& directory, std::string_view key, CheckedTables& t) {
  TableScan& scan = t.triggers;
  t.haveTriggers = scan.Open(directory, key);
  if (t.haveTriggers) CheckTriggerHeading(directory, key, t);
  while (scan.Next()) {
    const auto& f = scan.fields();
    if (f[4].empty()) continue;  // a row without a service line is skipped
    t.identificationTables.emplace(f[0], f[1]);
    t.groupingSets.insert(f[0]);
    if (!t.haveRules) continue;
    if (!t.ruleNames.count(f[3])) {
      scan.Report(scan.line(), RuleMissingFromRuleMessage("entry", f[3], f[4]), true);
    }
    if (!t.ruleNames.count(f[6]))
      scan.Report(scan.line(), RuleMissingFromRuleMessage("gate", f[6], f[4]), true);
  }
}

// A table whose rows name nothing the others refer to: read for its
// width and its end.
void ReadThrough(const std::string& directory, std::string_view key, TableScan& scan) {
  if (!scan.Open(directory, key)) return;
  while (scan.Next()) {
  }
}

// What each mode declares it cannot be prepared without, one problem per
// missing table naming every mode that needs it; the mode preparing fails
// with is named in the leading problem instead.
void ReportMissingNeeds(const Status& prepared, CheckedTables& t) {
  std::vector<std::pair<TableNeed, std::vector<std::string_view>>> missing;
  for (const ModeDeclaration* mode : Processor::ModeDeclarations()) {
    for (const TableNeed& need : mode->needs) {
      const bool identification = need.role == TableNeed::Role::Identification;
      if (identification ? !t.haveTriggers : !t.haveLists) continue;
      const bool present =
          identification
              ? t.identificationTables.count(
                    {std::string(need.name), std::string(ServiceLineIdentifier::kVariant)}) != 0
              : t.listNames.count(std::string(need.name)) != 0;
      if (present || MissingNeedStatus(need, mode->name) == prepared) continue;
      auto same = std::find_if(missing.begin(), missing.end(), [&need](const auto& entry) {
        return entry.first.fileName() == need.fileName() && entry.first.name == need.name;
      });
      if (same == missing.end()) {
        missing.push_back({need, {}});
        same = missing.end() - 1;
      }
      same->second.push_back(mode->name);
    }
  }
  for (const auto& [need, modes] : missing) {
    (need.role == TableNeed::Role::Identification ? t.triggers : t.lists)
        .Report(MissingNeedStatus(need, modes));
  }
}

void RecordSizes(const CheckedTables& t, TableCheckReport* report) {
  const int64_t names[kTableCount] = {static_cast<int64_t>(t.validationListNames.size()),
                                      static_cast<int64_t>(t.listNames.size()),
                                      static_cast<int64_t>(t.ruleNames.size()),
                                      static_cast<int64_t>(t.groupingSets.size()),
                                      0,
                                      0};
  for (size_t i = 0; i < kTableCount; ++i) {
    report->sizes.push_back(
        {kTableLayouts[i].fileName, t.scans[i]->rows(), names[i], kTableLayouts[i].namesLabel});
  }
}

// The fatal problems before the warnings; files in loading order, and
// within a file by line, whole-file problems last (they are often the
// consequence of a table cut short).
void SortProblems(TableCheckReport* report) {
  auto fileRank = [](const std::string& file) {
    for (size_t i = 0; i < kTableCount; ++i) {
      if (file == kTableLayouts[i].fileName) return static_cast<int>(i);
    }
    return -1;
  };
  std::stable_sort(report->problems.begin(), report->problems.end(),
                   [&fileRank](const TableProblem& a, const TableProblem& b) {
                     const int64_t lineA = a.line == 0 ? INT64_MAX : a.line;
                     const int64_t lineB = b.line == 0 ? INT64_MAX : b.line;
                     return std::make_tuple(!a.fatal, fileRank(a.file), lineA) <
                            std::make_tuple(!b.fatal, fileRank(b.file), lineB);
                   });
}

// The problem preparing itself fails with leads: the check's own processor
// prepared on the tables, with the plug-in's loaders and modes. A table
// that does not decipher stops preparing when preparing fails: the key is
// wrong, and what preparing made of the noise says nothing more, so those
// tables lead instead of the processor's own error.
void LeadWithPreparing(const Status& prepared, const CheckedTables& t, TableCheckReport* report) {
  if (prepared.ok()) {
    SortProblems(report);
    return;
  }
  const bool anyUndeciphered =
      std::any_of(std::begin(t.scans), std::end(t.scans),
                  [](const TableScan* scan) { return scan->undeciphered(); });
  for (TableProblem& problem : report->problems)
    problem.fatal = problem.fatal || problem.message == kUndeciphered;
  SortProblems(report);
  if (anyUndeciphered) return;
  const TableProblem lead{prepared.file(), prepared.line(), prepared.message(), true};
  const auto same = std::find_if(
      report->problems.begin(), report->problems.end(), [&lead](const TableProblem& problem) {
        return problem.fatal && problem.file == lead.file && problem.line == lead.line &&
               problem.message == lead.message;
      });
  if (same != report->problems.end()) report->problems.erase(same);
  report->problems.insert(report->problems.begin(), lead);
}

}  // namespace

TableCheckReport CheckTables(const std::string& directory, std::string_view key) {
  TableCheckReport report;
  if (key.size() != kTableKeyLength) {
    report.problems.push_back(
        TableProblem{"", 0,
                     "the table key is " + std::to_string(key.size()) + " bytes long; it must be " +
                         std::to_string(kTableKeyLength) + " (no table can be opened)",
                     true});
    return report;
  }
  CheckedTables tables(&report);
  CheckValidationLists(directory, key, tables);
  CheckLists(directory, key, tables);
  CheckRuleDefs(directory, key, tables);
  CheckTriggers(directory, key, tables);
  ReadThrough(directory, key, tables.npoc);
  ReadThrough(directory, key, tables.outputs);
  Processor processor;
  const Status prepared = processor.PrepareFrom(directory, key);
  ReportMissingNeeds(prepared, tables);
  RecordSizes(tables, &report);
  LeadWithPreparing(prepared, tables, &report);
  return report;
}

std::string FormatProblem(const TableProblem& problem, bool marked) {
  const std::string message =
      marked ? std::string(problem.fatal ? "error: " : "warning: ") + problem.message
             : problem.message;
  return Status::Error(problem.file, problem.line, message).ToString();
}

Status DiagnoseTables(const std::string& directory, std::string_view key,
                      const std::string& checkCommand) {
  // The check prepares on the tables itself, so its first problem is the
  // one the plug-in failed with (or, under a wrong key, the first table
  // that does not decipher).
  const TableCheckReport report = CheckTables(directory, key);
  const TableProblem* fatal = report.Fatal();
  if (fatal == nullptr) return Status();
  std::string message = fatal->message;
  if (report.problems.size() > 1) {
    message += " (and " + std::to_string(report.problems.size() - 1) + " more: run '" +
               checkCommand + "')";
  }
  return Status::Error(fatal->file, fatal->line, message);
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
