// refdata/: the six reference tables: their enciphered files, the key, the
// loaders, and the store with the rule data types it holds (rule_definition.h,
// identification_table.h). Uses base/ and records/. Used by validation/,
// rules/, modes/, plugin/, and by host/ for the files and the key alone.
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

#include "base/text_hash.h"
#include "base/text_index.h"
#include "refdata/identification_table.h"
#include "refdata/rule_definition.h"

namespace zeb {

class EncryptedTableReader;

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

  bool Contains(std::string_view value) const { return index_.Find(value) != nullptr; }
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
  TextIndex<std::string, TextOf> index_;  // over the nodes of values_, for lookups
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
  TextIndex<Entry, CodeOf, Value> index_;  // over the nodes of values_, for lookups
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

// A table that cannot be used as it stands; ends Load at once. Caught only
// by the Processor's preparation (and by the table tools).
class TableLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A RuleDefs row names a list that `Lists` lacks.
class RuleMissingFromListTable : public TableLoadError {
 public:
  RuleMissingFromListTable() : TableLoadError("Rule missing from list table") {}
};

// A TriggerAndRulesToHrg row with a service line names an entry or gate rule
// that RuleDefs does not define. Such a row cannot take part in
// identification, and dropping it would group records wrongly without a word,
// so it fails the load like an undefined list does.
class RuleMissingFromRuleTable : public TableLoadError {
 public:
  explicit RuleMissingFromRuleTable(const std::string& ruleName)
      : TableLoadError("Rule missing from rule table: " + ruleName) {}
};

// The six file names, in loading order.
inline constexpr const char* kValidationListsFile = "ValidationLists.csv.enc";
inline constexpr const char* kListsFile = "Lists.csv.enc";
inline constexpr const char* kRuleDefsFile = "RuleDefs.csv.enc";
inline constexpr const char* kTriggerAndRulesToHrgFile = "TriggerAndRulesToHrg.csv.enc";
inline constexpr const char* kServiceLineToNPoCFile = "ServiceLineToNPoC.csv.enc";
inline constexpr const char* kServiceLineToOutputCodeFile = "ServiceLineToOutputCode.csv.enc";
inline constexpr const char* kTableFiles[] = {kValidationListsFile,     kListsFile,
                                              kRuleDefsFile,            kTriggerAndRulesToHrgFile,
                                              kServiceLineToNPoCFile,   kServiceLineToOutputCodeFile};

// The integer conversion of table texts: optional sign and decimal digits,
// nothing else, within the 32-bit signed range.
std::optional<int32_t> ConvertTableInteger(std::string_view text);

class ReferenceData {
 public:
  ReferenceData() = default;
  ReferenceData(const ReferenceData&) = delete;
  ReferenceData& operator=(const ReferenceData&) = delete;

  // Reads all six tables from directory + file name, in their fixed order,
  // with the key of the table key setting. True when all six files could be
  // opened. A missing key, or one not 16 bytes long, opens no file.
  // Throws TableLoadError (see above) with the tables before it loaded.
  bool Load(const std::string& directory);
  // The same with the key given.
  bool Load(const std::string& directory, std::string_view key);

  // The loaders: each empties its table, then reads its file; false when the
  // file could not be opened.
  bool LoadValidationLists(const std::string& path, std::string_view key);
  bool LoadLists(const std::string& path, std::string_view key);
  bool LoadRuleDefs(const std::string& path, std::string_view key);  // may throw
  bool LoadTriggerAndRulesToHrg(const std::string& path, std::string_view key);  // may throw
  bool LoadServiceLineToNPoC(const std::string& path, std::string_view key);
  bool LoadServiceLineToOutputCode(const std::string& path, std::string_view key);

  // The same loaders reading from an opened reader (for tools and fuzzing);
  // the table is emptied first.
  void ReadValidationLists(EncryptedTableReader& reader);
  void ReadLists(EncryptedTableReader& reader);
  void ReadRuleDefs(EncryptedTableReader& reader);  // may throw
  void ReadTriggerAndRulesToHrg(EncryptedTableReader& reader);  // may throw
  void ReadServiceLineToNPoC(EncryptedTableReader& reader);
  void ReadServiceLineToOutputCode(EncryptedTableReader& reader);

  // Lookups: read-only, never insert; nullptr when absent.
  const ValidationList* FindValidationList(std::string_view name) const;
  const ValueList* FindList(std::string_view name) const;
  const std::string* FindNpoc(std::string_view serviceLine) const;
  const std::string* FindOutputCode(std::string_view serviceLine) const;
  const RuleDefinition* FindRule(std::string_view name) const;
  const IdentificationTable* FindIdentificationTable(std::string_view groupingSet,
                                                     std::string_view variant) const;

  TextHashMap<ValidationList> ValidationLists;
  TextHashMap<ValueList> Lists;
  TextHashMap<RuleDefinition> RuleDefs;
  TextHashMap<VariantTables> TriggerAndRulesToHrg;
  ServiceLineTable ServiceLineToNPoC;
  ServiceLineTable ServiceLineToOutputCode;
};

}  // namespace zeb

#endif  // ZEB_REFDATA_REFERENCE_DATA_H_
