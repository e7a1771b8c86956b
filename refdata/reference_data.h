// refdata/: the six reference tables: their enciphered files, the key, the
// loaders, and the store with the rule data types it holds (rule_definition.h,
// identification_table.h). Uses base/ and records/. Used by validation/,
// rules/, modes/, plugin/, tools/ (explain and the table check), workload/,
// testing/ and fuzz/, and by client/ for the files and the key alone.
//
// The six reference tables that drive validation, identification and
// dominance. The Processor owns the store; modes hold references into it that
// stay valid until the store is loaded again or destroyed. After Load the
// store is only read, from any thread, without locks.
#ifndef ZEB_REFDATA_REFERENCE_DATA_H_
#define ZEB_REFDATA_REFERENCE_DATA_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"
#include "base/text_hash.h"
#include "base/text_index.h"
#include "refdata/identification_table.h"
#include "refdata/rule_definition.h"
#include "refdata/table_layout.h"

namespace zeb {

// The permitted values of one validation list.
class ValidationList {
 public:
  ValidationList() = default;
  ValidationList(const ValidationList& other) : values_(other.values_) { Reindex(); }
  ValidationList& operator=(const ValidationList& other) {
    if (this != &other) {
      values_ = other.values_;
      Reindex();
    }
    return *this;
  }

  bool Contains(std::string_view value) const { return index_.Contains(value); }
  void Add(std::string value) {
    const auto inserted = values_.insert(std::move(value));
    if (inserted.second) index_.Insert(&*inserted.first);
  }
  size_t size() const { return values_.size(); }
  const TextHashSet& values() const { return values_; }

 private:
  struct TextOf {
    std::string_view operator()(const std::string& text) const { return text; }
  };
  void Reindex() {
    index_.Clear();
    for (const std::string& value : values_) index_.Insert(&value);
  }

  TextHashSet values_;
  ShortTextIndex<std::string, TextOf> index_;  // over the nodes of values_, for lookups
};

// One coded list of `Lists`: code to 32-bit value (-1 where the file gives
// no number).
class ValueList {
 public:
  ValueList() = default;
  ValueList(const ValueList& other) : values_(other.values_) { Reindex(); }
  ValueList& operator=(const ValueList& other) {
    if (this != &other) {
      values_ = other.values_;
      Reindex();
    }
    return *this;
  }

  bool Contains(std::string_view code) const { return FindValue(code) != nullptr; }
  std::optional<int32_t> Find(std::string_view code) const {
    const int32_t* v = FindValue(code);
    return v ? std::optional<int32_t>(*v) : std::nullopt;
  }
  // nullptr when the code is not in the list. The value is the index's
  // copy, read without touching the list's node.
  const int32_t* FindValue(std::string_view code) const {
    const Value* value = index_.FindPayload(code);
    return value ? &value->value : nullptr;
  }
  // A later value for the same code replaces the earlier one.
  void Set(std::string code, int32_t value) {
    const auto inserted = values_.emplace(std::move(code), value);
    if (inserted.second) {
      index_.Insert(&*inserted.first, Value{value});
    } else {
      inserted.first->second = value;
      index_.FindPayload(inserted.first->first)->value = value;
    }
  }
  size_t size() const { return values_.size(); }
  const TextHashMap<int32_t>& values() const { return values_; }

 private:
  using Entry = TextHashMap<int32_t>::value_type;
  struct CodeOf {
    std::string_view operator()(const Entry& entry) const { return entry.first; }
  };
  struct Value {
    int32_t value;
  };
  void Reindex() {
    index_.Clear();
    for (const Entry& entry : values_) index_.Insert(&entry, Value{entry.second});
  }

  TextHashMap<int32_t> values_;
  ShortTextIndex<Entry, CodeOf, Value> index_;  // over the nodes of values_, for lookups
};

// Service line to programme of care, or to output code. Looked up a few
// times per episode, through an index as ValueList is.
class ServiceLineTable {
 public:
  using Map = TextHashMap<std::string>;

  ServiceLineTable() = default;
  ServiceLineTable(std::initializer_list<Map::value_type> entries) : map_(entries) { Reindex(); }
  ServiceLineTable(const ServiceLineTable& other) : map_(other.map_) { Reindex(); }
  ServiceLineTable& operator=(const ServiceLineTable& other) {
    if (this != &other) {
      map_ = other.map_;
      Reindex();
    }
    return *this;
  }
  ServiceLineTable& operator=(std::initializer_list<Map::value_type> entries) {
    map_ = entries;
    Reindex();
    return *this;
  }

  // nullptr when the service line is not in the table.
  const std::string* Find(std::string_view serviceLine) const {
    const Map::value_type* entry = index_.Find(serviceLine);
    return entry ? &entry->second : nullptr;
  }
  // Get-or-create, as for a map.
  std::string& operator[](std::string_view serviceLine) {
    if (const Map::value_type* entry = index_.Find(serviceLine)) {
      return const_cast<std::string&>(entry->second);
    }
    auto inserted = map_.emplace(std::string(serviceLine), std::string());
    index_.Insert(&*inserted.first);
    return inserted.first->second;
  }
  size_t erase(std::string_view serviceLine) {
    auto it = map_.find(serviceLine, TextHash(), TextEqual());
    if (it == map_.end()) return 0;
    map_.erase(it);
    Reindex();
    return 1;
  }
  void clear() {
    map_.clear();
    index_.Clear();
  }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  const Map& entries() const { return map_; }

  friend bool operator==(const ServiceLineTable& a, const ServiceLineTable& b) {
    return a.map_ == b.map_;
  }

 private:
  struct KeyOf {
    std::string_view operator()(const Map::value_type& entry) const { return entry.first; }
  };
  void Reindex() {
    index_.Clear();
    for (const Map::value_type& entry : map_) index_.Insert(&entry);
  }

  Map map_;  // nodes stay put, so the index may point at them
  TextIndex<Map::value_type, KeyOf> index_;
};
using VariantTables = TextHashMap<IdentificationTable>;

// A RuleDefs row names a list that `Lists` lacks: the one error the tables
// define as raised while loading. Thrown by the RuleDefs loader and caught
// in one place, ReferenceData's reading of a table, which turns it into the
// Status that Load and Read return.
class RuleMissingFromListTable : public std::runtime_error {
 public:
  RuleMissingFromListTable(std::string rule, std::string list, int64_t line)
      : std::runtime_error("Rule missing from list table"),
        rule_(std::move(rule)),
        list_(std::move(list)),
        line_(line) {}
  const std::string& rule() const { return rule_; }
  const std::string& list() const { return list_; }
  int64_t line() const { return line_; }

 private:
  std::string rule_;
  std::string list_;
  int64_t line_;
};

// The messages of the load's own failures, also given by the table check.
std::string RuleMissingFromListMessage(const std::string& rule, const std::string& list);
// role: "entry" or "gate".
std::string RuleMissingFromRuleMessage(const char* role, const std::string& rule,
                                       const std::string& serviceLine);

// The integer conversion of table texts: optional sign and decimal digits,
// nothing else, within the 32-bit signed range.
std::optional<int32_t> ConvertTableInteger(std::string_view text);

class ReferenceData {
 public:
  ReferenceData() = default;
  ReferenceData(const ReferenceData&) = delete;
  ReferenceData& operator=(const ReferenceData&) = delete;

  // Reads all six tables from directory + file name, in their fixed order,
  // with the key of the table key setting. Every table is read, also after
  // one that could not be opened; ok when all six were. A missing key, or
  // one not 16 bytes long, opens no file (and is the error). A rule naming
  // a list that does not exist, or an identification row naming a rule that
  // does not exist, ends the load at once with the tables before it loaded.
  // The error is the first met, with its file and line.
  Status Load(const std::string& directory);
  // The same with the key given.
  Status Load(const std::string& directory, std::string_view key);

  // One table's loader reading from an opened reader (for tools and
  // fuzzing): the table is emptied first; the error as for Load.
  Status Read(TableId table, EncryptedTableReader& reader);

  // Lookups: read-only, never insert; nullptr when absent.
  const ValidationList* FindValidationList(std::string_view name) const {
    return FindText(validationLists_, name);
  }
  const ValueList* FindList(std::string_view name) const { return FindText(lists_, name); }
  const std::string* FindNpoc(std::string_view serviceLine) const {
    return serviceLineToNPoC_.Find(serviceLine);
  }
  const std::string* FindOutputCode(std::string_view serviceLine) const {
    return serviceLineToOutputCode_.Find(serviceLine);
  }
  const RuleDefinition* FindRule(std::string_view name) const { return FindText(ruleDefs_, name); }
  const IdentificationTable* FindIdentificationTable(std::string_view groupingSet,
                                                     std::string_view variant) const;

  // The tables as loaded.
  const TextHashMap<ValidationList>& validationLists() const { return validationLists_; }
  const TextHashMap<ValueList>& lists() const { return lists_; }
  const TextHashMap<RuleDefinition>& ruleDefs() const { return ruleDefs_; }
  const TextHashMap<VariantTables>& triggerAndRulesToHrg() const { return triggerAndRulesToHrg_; }
  const ServiceLineTable& serviceLineToNPoC() const { return serviceLineToNPoC_; }
  const ServiceLineTable& serviceLineToOutputCode() const { return serviceLineToOutputCode_; }

  // Building tables in memory (tests and tools), before any mode binds to
  // the store. Each Edit finds the named entry or creates it empty; a rule
  // created so is given its name.
  ValidationList& EditValidationList(std::string_view name);
  ValueList& EditList(std::string_view name);
  RuleDefinition& EditRule(std::string_view name);
  IdentificationTable& EditIdentificationTable(std::string_view groupingSet,
                                               std::string_view variant);
  ServiceLineTable& EditServiceLineToNPoC() { return serviceLineToNPoC_; }
  ServiceLineTable& EditServiceLineToOutputCode() { return serviceLineToOutputCode_; }
  // True when there was such an entry.
  bool RemoveValidationList(std::string_view name);
  bool RemoveList(std::string_view name);
  bool RemoveIdentificationTable(std::string_view groupingSet, std::string_view variant);

 private:
  void Clear(TableId table);
  void ReadValidationLists(TableRows& rows);
  void ReadLists(TableRows& rows);
  void ReadRuleDefs(TableRows& rows);  // throws RuleMissingFromListTable
  Status ReadTriggerAndRulesToHrg(TableRows& rows);
  static void ReadServiceLineTable(TableRows& rows, ServiceLineTable& table);

  TextHashMap<ValidationList> validationLists_;
  TextHashMap<ValueList> lists_;
  TextHashMap<RuleDefinition> ruleDefs_;
  TextHashMap<VariantTables> triggerAndRulesToHrg_;
  ServiceLineTable serviceLineToNPoC_;
  ServiceLineTable serviceLineToOutputCode_;
};

}  // namespace zeb

#endif  // ZEB_REFDATA_REFERENCE_DATA_H_
