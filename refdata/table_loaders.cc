// The six table loaders and the loading sequence of ReferenceData.
#include <cstdint>

#include "records/field_definitions.h"
#include "records/field_names.h"
#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_data.h"
#include "refdata/table_key.h"

namespace zeb {
namespace {

// A Lists value that is empty or not a number.
constexpr int32_t kNoListValue = -1;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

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
    threshold =
        static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(*value) & 0xFFFFu));
  }
  clause.from = from;
  clause.to = to;
  clause.threshold = threshold;
  return true;
}

}  // namespace

std::string RuleMissingFromListMessage(const std::string& rule, const std::string& list) {
  return "the rule " + Quoted(rule) + " names the list " + Quoted(list) + " that " + kListsFile +
         " does not hold: loading fails here (Rule missing from list table)";
}

std::string RuleMissingFromRuleMessage(const char* role, const std::string& rule,
                                       const std::string& serviceLine) {
  return std::string("the ") + role + " rule " + Quoted(rule) + " of the service line " +
         Quoted(serviceLine) + " is not defined in " + kRuleDefsFile + ": loading fails here";
}

Status ReferenceData::Load(const std::string& directory) {
  std::optional<std::string> key = ReadTableKeySetting();
  Status keyStatus;
  if (!key) {
    keyStatus =
        Status::Error("", 0,
                      "no table key: ZEB_TABLE_KEY and ZEB_TABLE_KEY_FILE are unset, or the "
                      "key file cannot be read (no table can be opened)");
  } else if (key->size() != kTableKeyLength) {
    keyStatus = Status::Error("", 0,
                              "the table key is " + std::to_string(key->size()) +
                                  " bytes long; it must be " + std::to_string(kTableKeyLength) +
                                  " (no table can be opened)");
  }
  // A missing key, or one that cannot be the tables' 16-byte key, is passed
  // on empty: every loader still runs and empties its table, but no file
  // opens.
  if (!keyStatus.ok()) key.emplace();
  Status loaded = Load(directory, *key);
  KeepFirstError(keyStatus, std::move(loaded));
  return keyStatus;
}

Status ReferenceData::Load(const std::string& directory, std::string_view key) {
  Status first;
  for (const TableLayout& layout : kTableLayouts) {
    // The file name follows the directory text as it stands: a directory
    // that names a folder ends with its path separator.
    const std::string path = directory + layout.fileName;
    EncryptedTableReader reader;
    if (!reader.Open(path, key, layout.format)) {
      // Its table stays empty; the others are still loaded.
      Clear(layout.id);
      KeepFirstError(first, Status::Error(layout.fileName, 0, DescribeUnopenableFile(path)));
      continue;
    }
    Status read = Read(layout.id, reader);
    if (!read.ok()) {
      // Rows that name what does not exist end the load at once.
      KeepFirstError(first, std::move(read));
      break;
    }
  }
  return first;
}

void ReferenceData::Clear(TableId table) {
  switch (table) {
    case TableId::ValidationLists:
      validationLists_.clear();
      break;
    case TableId::Lists:
      lists_.clear();
      break;
    case TableId::RuleDefs:
      ruleDefs_.clear();
      // The identification tables of an earlier load point into the rules
      // just emptied; drop them rather than leave references to nothing.
      triggerAndRulesToHrg_.clear();
      break;
    case TableId::TriggerAndRulesToHrg:
      triggerAndRulesToHrg_.clear();
      break;
    case TableId::ServiceLineToNPoC:
      serviceLineToNPoC_.clear();
      break;
    case TableId::ServiceLineToOutputCode:
      serviceLineToOutputCode_.clear();
      break;
  }
}

Status ReferenceData::Read(TableId table, EncryptedTableReader& reader) {
  Clear(table);
  TableRows rows(reader, LayoutOf(table));
  switch (table) {
    case TableId::ValidationLists:
      ReadValidationLists(rows);
      break;
    case TableId::Lists:
      ReadLists(rows);
      break;
    case TableId::RuleDefs:
      try {
        ReadRuleDefs(rows);
      } catch (const RuleMissingFromListTable& error) {
        return Status::Error(kRuleDefsFile, error.line(),
                             RuleMissingFromListMessage(error.rule(), error.list()));
      }
      break;
    case TableId::TriggerAndRulesToHrg:
      return ReadTriggerAndRulesToHrg(rows);
    case TableId::ServiceLineToNPoC:
      ReadServiceLineTable(rows, serviceLineToNPoC_);
      break;
    case TableId::ServiceLineToOutputCode:
      ReadServiceLineTable(rows, serviceLineToOutputCode_);
      break;
  }
  return Status();
}

void ReferenceData::ReadServiceLineTable(TableRows& rows, ServiceLineTable& table) {
  while (rows.Next()) {
    const auto& fields = rows.fields();
    if (fields[0].empty()) continue;
    table[fields[0]] = fields[1];
  }
}

void ReferenceData::ReadValidationLists(TableRows& rows) {
  while (rows.Next()) {
    const auto& fields = rows.fields();
    validationLists_[fields[0]].Add(fields[1]);
  }
}

void ReferenceData::ReadLists(TableRows& rows) {
  while (rows.Next()) {
    const auto& fields = rows.fields();
    int32_t value = kNoListValue;
    if (!fields[2].empty()) value = ConvertTableInteger(fields[2]).value_or(kNoListValue);
    lists_[fields[0]].Set(fields[1], value);
  }
}

void ReferenceData::ReadRuleDefs(TableRows& rows) {
  // Every distinct field name the clauses read gets a number, so that an
  // evaluation can keep the episode's fields at hand by number.
  TextHashMap<uint32_t> fieldSlots;
  auto slotOf = [&fieldSlots](const std::string& name) {
    return fieldSlots.emplace(name, static_cast<uint32_t>(fieldSlots.size())).first->second;
  };
  while (rows.Next()) {
    const auto& fields = rows.fields();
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
      if (clause.list == nullptr) throw RuleMissingFromListTable(ruleName, listName, rows.line());
    }
    clause.dataItemType = FindFieldType(clause.dataItem);
    clause.oldDataItem = clause.dataItem + "Old";
    clause.listName = listName;
    clause.dataItemSlot = slotOf(clause.dataItem);
    clause.oldDataItemSlot = slotOf(clause.oldDataItem);
    clause.dataItemName = FieldNameIndex(clause.dataItem);
    clause.oldDataItemName = FieldNameIndex(clause.oldDataItem);

    RuleDefinition& rule = ruleDefs_[ruleName];
    if (rule.name.empty()) rule.name = ruleName;
    rule.clauses.push_back(std::move(clause));
  }
}

Status ReferenceData::ReadTriggerAndRulesToHrg(TableRows& rows) {
  while (rows.Next()) {
    const auto& fields = rows.fields();
    const std::string& serviceLine = fields[4];
    // Tested first: a row without a service line may name rules that do not
    // exist.
    if (serviceLine.empty()) continue;
    // A row that names a rule RuleDefs lacks cannot take part in
    // identification; dropping it would group records wrongly without a
    // word, so it ends the load as an undefined list does.
    const RuleDefinition* rule = FindRule(fields[3]);
    if (rule == nullptr) {
      return Status::Error(kTriggerAndRulesToHrgFile, rows.line(),
                           RuleMissingFromRuleMessage("entry", fields[3], serviceLine));
    }
    const RuleDefinition* gate = FindRule(fields[6]);
    if (gate == nullptr) {
      return Status::Error(kTriggerAndRulesToHrgFile, rows.line(),
                           RuleMissingFromRuleMessage("gate", fields[6], serviceLine));
    }

    std::vector<RuleGroup>& groups = triggerAndRulesToHrg_[fields[0]][fields[1]][fields[2]];
    // Only the last group of the list is ever extended, so a gate that comes
    // back after another one opens a new group.
    if (!groups.empty() && groups.back().gate == gate) {
      groups.back().entries.push_back(GroupEntry{serviceLine, rule});
    } else {
      groups.push_back(RuleGroup{gate, {GroupEntry{serviceLine, rule}}});
    }
  }
  return Status();
}

}  // namespace zeb
