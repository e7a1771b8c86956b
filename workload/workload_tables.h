// The plain CSV tables as the workload generator sees them: every list and
// row kept in file order, so that a seed draws the same codes whatever hash
// order the grouping store would use. Read with the same record splitting
// and the same row rules as the plug-in's loaders. Built once, then only
// read.
#ifndef ZEB_WORKLOAD_WORKLOAD_TABLES_H_
#define ZEB_WORKLOAD_WORKLOAD_TABLES_H_

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/status.h"
#include "refdata/rule_definition.h"

namespace zeb::workload {

// One validation list: its values in file order, and a set for lookups.
struct PlainValidationList {
  std::vector<std::string> values;
  std::unordered_set<std::string> set;

  bool Contains(const std::string& value) const { return set.count(value) != 0; }
};

struct PlainListEntry {
  std::string code;
  int32_t value = -1;
};

// One coded list: entries in the order of their first row (a later row for
// the same code replaces its value, as the loader does).
struct PlainList {
  std::vector<PlainListEntry> entries;
  std::unordered_map<std::string, size_t> index;  // code -> position in entries

  bool Contains(const std::string& code) const { return index.count(code) != 0; }
};

struct PlainClause {
  RuleKind kind = RuleKind::True;
  std::string dataItem;
  int32_t from = 1;
  int32_t to = INT32_MAX;  // an empty column reaches the end of the list
  int32_t threshold = 0;
  std::string list;  // empty for "Default" or an empty column
};

struct PlainIdentificationRow {
  std::string groupingSet;
  std::string variant;
  std::string orderKey;
  std::string rule;
  std::string serviceLine;
  std::string gate;
};

struct PlainTables {
  std::map<std::string, PlainValidationList> validationLists;
  std::map<std::string, PlainList> lists;
  std::map<std::string, std::vector<PlainClause>> rules;
  std::vector<PlainIdentificationRow> identification;  // rows with a service line
  std::vector<std::pair<std::string, std::string>> serviceLineToNpoc;
  std::vector<std::pair<std::string, std::string>> serviceLineToOutputCode;

  const PlainValidationList* FindValidationList(const std::string& name) const;
  const PlainList* FindList(const std::string& name) const;
  const std::vector<PlainClause>* FindRule(const std::string& name) const;
};

// The six plain file names, "<name>.csv", in loading order.
const std::vector<std::string>& PlainTableFileNames();

// Reads dir/ValidationLists.csv ... dir/ServiceLineToOutputCode.csv. An
// error naming the file that cannot be read.
Status ReadPlainTables(const std::string& dir, PlainTables* tables);

}  // namespace zeb::workload

#endif  // ZEB_WORKLOAD_WORKLOAD_TABLES_H_
