// The six table loaders and the loading sequence of ReferenceData.
#include <cstdint>

#include "records/field_definitions.h"
#include "records/field_names.h"
#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_data.h"
#include "refdata/table_key.h"

namespace zeb {
namespace {

constexpr TableFormat kDefaultFormat{};
constexpr TableFormat kSkipHeadingFormat{true, ',', '"'};

constexpr int kValidationListsWidth = 2;
constexpr int kListsWidth = 3;
constexpr int kRuleDefsWidth = 7;
constexpr int kTriggerAndRulesToHrgMinWidth = 8;
constexpr int kServiceLineWidth = 2;

// A Lists value that is empty or not a number.
constexpr int32_t kNoListValue = -1;

// Opens the file and hands the reader to the table's Read function; false,
// with the table left empty, when the file cannot be opened.
template <typename Table, typename ReadTable>
bool LoadTable(Table& table, const std::string& path, std::string_view key,
               const TableFormat& format, ReadTable readTable) {
  table.clear();
  EncryptedTableReader reader;
  if (!reader.Open(path, key, format)) return false;
  readTable(reader);
  return true;
}

void ReadServiceLineTable(EncryptedTableReader& reader, ServiceLineTable& table) {
  table.clear();
  while (reader.ReadRecord() == kServiceLineWidth) {
    const auto& fields = reader.recordFields();
    if (fields[0].empty()) continue;
    table[fields[0]] = fields[1];
  }
}

// Parses columns 4 to 6 of a RuleDefs row into the clause; false when a
// non-empty column is not a number (the clause is then left as it was).
bool ParseClauseNumbers(const std::string& fromText, const std::string& toText,
                        const std::string& thresholdText, RuleClause& clause) {
  // An empty from or to column keeps the clause's default: the window starts
  // at position 1 and runs to the end of the list.
  int32_t from = clause.from;
  int32_t to = clause.to;
  int16_t threshold = 0;
  if (!fromText.empty()) {
    const std::optional<int32_t> value = ConvertTableInteger(fromText);
    if (!value) return false;
    from = *value;
  }
  if (!toText.empty()) {
    const std::optional<int32_t> value = ConvertTableInteger(toText);
    if (!value) return false;
    to = *value;
  }
  if (!thresholdText.empty()) {
    const std::optional<int32_t> value = ConvertTableInteger(thresholdText);
    if (!value) return false;
    // The threshold keeps the low 16 bits, read as two's complement.
    threshold = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(*value) & 0xFFFFu));
  }
  clause.from = from;
  clause.to = to;
  clause.threshold = threshold;
  return true;
}

}  // namespace

bool ReferenceData::Load(const std::string& directory) {
  std::optional<std::string> key = ReadTableKeySetting();
  // A missing key, or one that cannot be the tables' 16-byte key, is passed
  // on empty: every loader still runs and empties its table, but no file
  // opens, so Load is false.
  if (!key || key->size() != kTableKeyLength) key.emplace();
  return Load(directory, *key);
}

bool ReferenceData::Load(const std::string& directory, std::string_view key) {
  // The file name follows the directory text as it stands: a directory that
  // names a folder ends with its path separator.
  bool loaded = LoadValidationLists(directory + kValidationListsFile, key);
  loaded = LoadLists(directory + kListsFile, key) && loaded;
  try {
    loaded = LoadRuleDefs(directory + kRuleDefsFile, key) && loaded;
  } catch (const TableLoadError&) {
    // The identification tables of an earlier load point into the rules just
    // emptied; drop them rather than leave references to nothing.
    TriggerAndRulesToHrg.clear();
    throw;
  }
  loaded = LoadTriggerAndRulesToHrg(directory + kTriggerAndRulesToHrgFile, key) && loaded;
  loaded = LoadServiceLineToNPoC(directory + kServiceLineToNPoCFile, key) && loaded;
  loaded = LoadServiceLineToOutputCode(directory + kServiceLineToOutputCodeFile, key) && loaded;
  return loaded;
}

bool ReferenceData::LoadValidationLists(const std::string& path, std::string_view key) {
  return LoadTable(ValidationLists, path, key, kDefaultFormat,
                   [this](EncryptedTableReader& reader) { ReadValidationLists(reader); });
}

bool ReferenceData::LoadLists(const std::string& path, std::string_view key) {
  return LoadTable(Lists, path, key, kDefaultFormat,
                   [this](EncryptedTableReader& reader) { ReadLists(reader); });
}

bool ReferenceData::LoadRuleDefs(const std::string& path, std::string_view key) {
  return LoadTable(RuleDefs, path, key, kDefaultFormat,
                   [this](EncryptedTableReader& reader) { ReadRuleDefs(reader); });
}

bool ReferenceData::LoadTriggerAndRulesToHrg(const std::string& path, std::string_view key) {
  return LoadTable(TriggerAndRulesToHrg, path, key, kSkipHeadingFormat,
                   [this](EncryptedTableReader& reader) { ReadTriggerAndRulesToHrg(reader); });
}

bool ReferenceData::LoadServiceLineToNPoC(const std::string& path, std::string_view key) {
  return LoadTable(ServiceLineToNPoC, path, key, kDefaultFormat,
                   [this](EncryptedTableReader& reader) { ReadServiceLineToNPoC(reader); });
}

bool ReferenceData::LoadServiceLineToOutputCode(const std::string& path, std::string_view key) {
  return LoadTable(ServiceLineToOutputCode, path, key, kDefaultFormat,
                   [this](EncryptedTableReader& reader) { ReadServiceLineToOutputCode(reader); });
}

void ReferenceData::ReadValidationLists(EncryptedTableReader& reader) {
  ValidationLists.clear();
  while (reader.ReadRecord() == kValidationListsWidth) {
    const auto& fields = reader.recordFields();
    ValidationLists[fields[0]].Add(fields[1]);
  }
}

void ReferenceData::ReadLists(EncryptedTableReader& reader) {
  Lists.clear();
  while (reader.ReadRecord() == kListsWidth) {
    const auto& fields = reader.recordFields();
    int32_t value = kNoListValue;
    if (!fields[2].empty()) value = ConvertTableInteger(fields[2]).value_or(kNoListValue);
    Lists[fields[0]].Set(fields[1], value);
  }
}

void ReferenceData::ReadRuleDefs(EncryptedTableReader& reader) {
  RuleDefs.clear();
  // Every distinct field name the clauses read gets a number, so that an
  // evaluation can keep the episode's fields at hand by number.
  TextHashMap<uint32_t> fieldSlots;
  auto slotOf = [&fieldSlots](const std::string& name) {
    return fieldSlots.emplace(name, static_cast<uint32_t>(fieldSlots.size())).first->second;
  };
  while (reader.ReadRecord() == kRuleDefsWidth) {
    const auto& fields = reader.recordFields();
    const std::string& ruleName = fields[0];
    if (ruleName.empty()) continue;
    const std::optional<RuleKind> kind = RuleKindFromName(fields[1]);
    if (!kind) continue;

    RuleClause clause;
    clause.kind = *kind;
    clause.dataItem = fields[2];
    if (!ParseClauseNumbers(fields[3], fields[4], fields[5], clause)) {
      // One bad number makes the whole window and threshold void.
      clause.from = 1;
      clause.to = 1;
      clause.threshold = 0;
    }
    const std::string& listName = fields[6];
    if (!listName.empty() && listName != "Default") {
      clause.list = FindList(listName);
      if (clause.list == nullptr) throw RuleMissingFromListTable();
    }
    clause.dataItemType = FindFieldType(clause.dataItem);
    clause.oldDataItem = clause.dataItem + "Old";
    clause.listName = listName;
    clause.dataItemSlot = slotOf(clause.dataItem);
    clause.oldDataItemSlot = slotOf(clause.oldDataItem);
    clause.dataItemName = FieldNameIndex(clause.dataItem);
    clause.oldDataItemName = FieldNameIndex(clause.oldDataItem);

    RuleDefinition& rule = RuleDefs[ruleName];
    if (rule.name.empty()) rule.name = ruleName;
    rule.clauses.push_back(std::move(clause));
  }
}

void ReferenceData::ReadTriggerAndRulesToHrg(EncryptedTableReader& reader) {
  TriggerAndRulesToHrg.clear();
  while (reader.ReadRecord() >= kTriggerAndRulesToHrgMinWidth) {
    const auto& fields = reader.recordFields();
    const std::string& serviceLine = fields[4];
    // Tested first: a row without a service line may name rules that do not
    // exist.
    if (serviceLine.empty()) continue;
    // A row that names a rule RuleDefs lacks cannot take part in
    // identification; dropping it would group records wrongly without a
    // word, so it ends the load as an undefined list does.
    const RuleDefinition* rule = FindRule(fields[3]);
    if (rule == nullptr) throw RuleMissingFromRuleTable(fields[3]);
    const RuleDefinition* gate = FindRule(fields[6]);
    if (gate == nullptr) throw RuleMissingFromRuleTable(fields[6]);

    std::vector<RuleGroup>& groups = TriggerAndRulesToHrg[fields[0]][fields[1]][fields[2]];
    // Only the last group of the list is ever extended, so a gate that comes
    // back after another one opens a new group.
    if (!groups.empty() && groups.back().gate == gate) {
      groups.back().entries.push_back(GroupEntry{serviceLine, rule});
    } else {
      groups.push_back(RuleGroup{gate, {GroupEntry{serviceLine, rule}}});
    }
  }
}

void ReferenceData::ReadServiceLineToNPoC(EncryptedTableReader& reader) {
  ReadServiceLineTable(reader, ServiceLineToNPoC);
}

void ReferenceData::ReadServiceLineToOutputCode(EncryptedTableReader& reader) {
  ReadServiceLineTable(reader, ServiceLineToOutputCode);
}

}  // namespace zeb
