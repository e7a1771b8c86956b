#include "tools/table_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <tuple>
#include <utility>

#include "modes/mode_bindings.h"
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

constexpr const char* kUndeciphered =
    "does not decipher to text: is the file enciphered with another key? (give its key with --key-file FILE, "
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
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && info.st_size % 8 != 0) {
      Report(0, "is " + std::to_string(info.st_size) +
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
    const std::string after =
        lost == 0 ? "" : " and the " + Rows(lost) + " after it " + (lost == 1 ? "is" : "are") + " never read";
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
      auto it = std::find_if(uses.begin(), uses.end(),
                             [&check](const ValidationListUse& use) { return use.list == check.listName; });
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

}  // namespace

TableCheckReport CheckTables(const std::string& directory, std::string_view key) {
  TableCheckReport report;
  if (key.size() != kTableKeyLength) {
    report.problems.push_back(TableProblem{
        "", 0,
        "the table key is " + std::to_string(key.size()) + " bytes long; it must be " +
            std::to_string(kTableKeyLength) + " (no table can be opened)",
        true});
    return report;
  }

  // ValidationLists: list name, permitted value.
  std::set<std::string> validationLists;
  TableScan validation(LayoutOf(TableId::ValidationLists), &report);
  const bool haveValidation = validation.Open(directory, key);
  while (validation.Next()) validationLists.insert(validation.fields()[0]);
  if (haveValidation) {
    for (const ValidationListUse& use : ValidationListUses()) {
      if (validationLists.count(use.list)) continue;
      validation.Report(0, "the validation list " + Quoted(use.list) + " is missing: " +
                               JoinModes(use.modes) + " leave " + Quoted(use.field) + " unvalidated");
    }
  }

  // Lists: list name, code, value.
  std::set<std::string> lists;
  TableScan listScan(LayoutOf(TableId::Lists), &report);
  const bool haveLists = listScan.Open(directory, key);
  while (listScan.Next()) {
    const auto& f = listScan.fields();
    lists.insert(f[0]);
    if (!f[2].empty() && !ConvertTableInteger(f[2])) {
      listScan.Report(listScan.line(), "the value " + Quoted(f[2]) + " of " + Quoted(f[1]) +
                                           " in the list " + Quoted(f[0]) +
                                           " is not a number: it is read as -1");
    }
  }

  // RuleDefs: rule, operator, data item, from, to, threshold, list.
  std::set<std::string> rules;
  TableScan ruleScan(LayoutOf(TableId::RuleDefs), &report);
  const bool haveRules = ruleScan.Open(directory, key);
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
                        "column " + std::to_string(column + 1) + " (" + ruleScan.layout().columns[column] +
                            ") " + Quoted(f[column]) + " of the rule " + Quoted(f[0]) +
                            " is not a number: the clause gets from 1, to 1, threshold 0");
      }
    }
    if (haveLists && !f[6].empty() && f[6] != "Default" && !lists.count(f[6])) {
      ruleScan.Report(ruleScan.line(), RuleMissingFromListMessage(f[0], f[6]), true);
    }
  }

  // TriggerAndRulesToHrg: grouping set, variant, order key, rule, service
  // line, -, gate rule, -. The first line is a heading and never read.
  const TableLayout& triggerLayout = LayoutOf(TableId::TriggerAndRulesToHrg);
  std::set<std::pair<std::string, std::string>> identificationTables;
  std::set<std::string> groupingSets;
  TableScan triggerScan(triggerLayout, &report);
  const bool haveTrigger = triggerScan.Open(directory, key);
  if (haveTrigger) {
    EncryptedTableReader heading;
    TableFormat withHeading = triggerLayout.format;
    withHeading.skipFirstLine = false;
    if (heading.Open(directory + triggerLayout.fileName, key, withHeading) &&
        triggerLayout.Accepts(heading.ReadRecord())) {
      const auto& f = heading.recordFields();
      bool namesAMode = false;
      for (const ModeDeclaration* mode : Processor::ModeDeclarations()) {
        namesAMode = namesAMode || f[0] == mode->name;
      }
      if (namesAMode && !f[4].empty()) {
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
      triggerScan.Report(triggerScan.line(), RuleMissingFromRuleMessage("entry", f[3], f[4]), true);
    }
    if (!rules.count(f[6])) {
      triggerScan.Report(triggerScan.line(), RuleMissingFromRuleMessage("gate", f[6], f[4]), true);
    }
  }

  TableScan npocScan(LayoutOf(TableId::ServiceLineToNPoC), &report);
  if (npocScan.Open(directory, key)) {
    while (npocScan.Next()) {
    }
  }
  TableScan outputScan(LayoutOf(TableId::ServiceLineToOutputCode), &report);
  if (outputScan.Open(directory, key)) {
    while (outputScan.Next()) {
    }
  }

  // What each mode declares it cannot be prepared without, one problem per
  // missing table naming every mode that needs it; the mode preparing
  // fails with is named in the leading problem instead.
  Processor processor;
  const Status prepared = processor.PrepareFrom(directory, key);
  std::vector<std::pair<TableNeed, std::vector<std::string_view>>> missing;
  for (const ModeDeclaration* mode : Processor::ModeDeclarations()) {
    for (const TableNeed& need : mode->needs) {
      const bool identification = need.role == TableNeed::Role::Identification;
      if (identification ? !haveTrigger : !haveLists) continue;
      const bool present =
          identification
              ? identificationTables.count({std::string(need.name),
                                            std::string(ServiceLineIdentifier::kVariant)}) != 0
              : lists.count(std::string(need.name)) != 0;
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
    (need.role == TableNeed::Role::Identification ? triggerScan : listScan)
        .Report(MissingNeedStatus(need, modes));
  }

  const TableScan* scans[kTableCount] = {&validation, &listScan, &ruleScan,
                                         &triggerScan, &npocScan, &outputScan};
  const int64_t names[kTableCount] = {static_cast<int64_t>(validationLists.size()),
                                      static_cast<int64_t>(lists.size()),
                                      static_cast<int64_t>(rules.size()),
                                      static_cast<int64_t>(groupingSets.size()), 0, 0};
  for (size_t i = 0; i < kTableCount; ++i) {
    report.sizes.push_back({kTableLayouts[i].fileName, scans[i]->rows(), names[i], kTableLayouts[i].namesLabel});
  }

  // A table that does not decipher stops preparing when preparing fails:
  // the key is wrong, and what preparing made of the noise says nothing
  // more, so those tables lead instead of the processor's own error.
  const bool anyUndeciphered = std::any_of(std::begin(scans), std::end(scans),
                                           [](const TableScan* scan) { return scan->undeciphered(); });
  if (!prepared.ok()) {
    for (TableProblem& problem : report.problems) problem.fatal = problem.fatal || problem.message == kUndeciphered;
  }

  // The fatal problems before the warnings; files in loading order, and
  // within a file by line, whole-file problems last (they are often the
  // consequence of a table cut short).
  auto fileRank = [](const std::string& file) {
    for (size_t i = 0; i < kTableCount; ++i) {
      if (file == kTableLayouts[i].fileName) return static_cast<int>(i);
    }
    return -1;
  };
  std::stable_sort(report.problems.begin(), report.problems.end(),
                   [&fileRank](const TableProblem& a, const TableProblem& b) {
                     const int64_t lineA = a.line == 0 ? INT64_MAX : a.line;
                     const int64_t lineB = b.line == 0 ? INT64_MAX : b.line;
                     return std::make_tuple(!a.fatal, fileRank(a.file), lineA) <
                            std::make_tuple(!b.fatal, fileRank(b.file), lineB);
                   });

  // The problem preparing itself fails with leads: the check's own
  // processor prepared on the tables above, with the plug-in's loaders and
  // modes.
  if (!prepared.ok() && !anyUndeciphered) {
    const TableProblem lead{prepared.file(), prepared.line(), prepared.message(), true};
    const auto same = std::find_if(report.problems.begin(), report.problems.end(),
                                   [&lead](const TableProblem& problem) {
                                     return problem.fatal && problem.file == lead.file &&
                                            problem.line == lead.line && problem.message == lead.message;
                                   });
    if (same != report.problems.end()) report.problems.erase(same);
    report.problems.insert(report.problems.begin(), lead);
  }
  return report;
}

std::string FormatProblem(const TableProblem& problem, bool marked) {
  const std::string message =
      marked ? std::string(problem.fatal ? "error: " : "warning: ") + problem.message : problem.message;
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
    message += " (and " + std::to_string(report.problems.size() - 1) + " more: run '" + checkCommand + "')";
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
