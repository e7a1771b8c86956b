#include "rules/code_to_group_lookup.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/small_distinct_set.h"
#include "refdata/reference_data.h"
#include "rules/field_lookup_cache.h"

namespace zeb {
namespace {

constexpr std::string_view kMissingFieldMessage = "Episode does not contain field: ";
constexpr std::string_view kMissingDgvpMessage = "Episode does not contain field DGVP ";

// Distinct values or codes that fit on the stack before a set spills.
constexpr size_t kInlineSetSize = 16;

// A clause without a list has no code in it: every membership test fails
// and no code has a list value, so the sums add nothing and the nests never
// open; the operators then compare with the threshold as usual.
bool InList(const ValueList* list, std::string_view code) {
  return list != nullptr && list->Contains(code);
}

const int32_t* ListValue(const ValueList* list, std::string_view code) {
  return list == nullptr ? nullptr : list->FindValue(code);
}

// The episode's fields as clauses read them: from the records, or through
// the cache of an identification walk. Writes go to the episode itself.
class ClauseFields {
 public:
  ClauseFields(EpisodeRecord& episode, FieldLookupCache* cache)
      : episode_(episode), cache_(cache) {}

  EpisodeRecord& episode() const { return episode_; }
  const std::string* Text(const RuleClause& clause) const {
    if (clause.dataItemName >= 0) return episode_.FindField(FieldName(clause.dataItemName));
    return cache_ ? cache_->FindField(clause.dataItemSlot, clause.dataItem)
                  : episode_.FindField(clause.dataItem);
  }
  const TextList* List(const RuleClause& clause) const {
    if (clause.dataItemName >= 0) return episode_.FindListField(FieldName(clause.dataItemName));
    return cache_ ? cache_->FindListField(clause.dataItemSlot, clause.dataItem)
                  : episode_.FindListField(clause.dataItem);
  }
  const TextList* OldList(const RuleClause& clause) const {
    if (clause.oldDataItemName >= 0) {
      return episode_.FindListField(FieldName(clause.oldDataItemName));
    }
    return cache_ ? cache_->FindListField(clause.oldDataItemSlot, clause.oldDataItem)
                  : episode_.FindListField(clause.oldDataItem);
  }
  const std::string* Dgvp() const { return episode_.FindField(FieldName::DGVP); }
  const TextList* Procedures() const { return episode_.FindListField(FieldName::Procedure); }

 private:
  EpisodeRecord& episode_;
  FieldLookupCache* cache_;  // may be null
};

void AddMissingFieldError(EpisodeRecord& episode, const RuleClause& clause,
                          std::string_view message) {
  std::string text;
  text.reserve(message.size() + clause.dataItem.size());
  text.append(message).append(clause.dataItem);
  episode.AddError(ErrorEntry::WithMessage(clause.dataItem, std::move(text)));
}

// The element indexes [first, last) of the positions from..to, counted from 1.
struct Window {
  size_t first = 0;
  size_t last = 0;
};

Window WindowOf(const RuleClause& clause, size_t size) {
  const int64_t first = std::max<int64_t>(clause.from, 1) - 1;
  const int64_t last = std::min<int64_t>(clause.to, static_cast<int64_t>(size));
  if (last <= first) return {};
  return {static_cast<size_t>(first), static_cast<size_t>(last)};
}

bool AnyWindowElementInList(const TextList& values, const RuleClause& clause) {
  const Window window = WindowOf(clause, values.size());
  for (size_t i = window.first; i < window.last; ++i) {
    if (InList(clause.list, values[i])) return true;
  }
  return false;
}

// 0, "DataItemInList".
bool DataItemInList(const ClauseFields& fields, const RuleClause& clause) {
  switch (clause.dataItemType) {
    case FieldType::Text: {
      const std::string* value = fields.Text(clause);
      // Reported before the list is consulted, so also for a clause without one.
      if (value == nullptr) {
        AddMissingFieldError(fields.episode(), clause, kMissingFieldMessage);
        return false;
      }
      return InList(clause.list, *value);
    }
    case FieldType::TextList: {
      const TextList* values = fields.List(clause);
      return values != nullptr && AnyWindowElementInList(*values, clause);
    }
    case FieldType::Unknown:
      break;
  }
  return false;
}

// 8, "AllDataItemInList": the list field and then its "Old" twin, which is
// searched also when the episode lacks the list field itself.
bool AllDataItemInList(const ClauseFields& fields, const RuleClause& clause) {
  if (clause.dataItemType != FieldType::TextList) return DataItemInList(fields, clause);
  const TextList* values = fields.List(clause);
  if (values != nullptr && AnyWindowElementInList(*values, clause)) return true;
  const TextList* oldValues = fields.OldList(clause);
  return oldValues != nullptr && AnyWindowElementInList(*oldValues, clause);
}

// 2, "DGVPInList".
bool DgvpInList(const ClauseFields& fields, const RuleClause& clause) {
  const std::string* dgvp = fields.Dgvp();
  if (dgvp == nullptr) {
    AddMissingFieldError(fields.episode(), clause, kMissingDgvpMessage);
    return false;
  }
  return InList(clause.list, *dgvp);
}

// 3, "NestedDGVPInList": the one occurrence of the DGVP code in the window,
// with list value 1, followed by modifier codes valued 2, 3, ... threshold
// in that order before the next code that is not a modifier code.
bool NestedDgvpInList(const CodeToGroupLookup& lookup, const ClauseFields& fields,
                      const RuleClause& clause) {
  const std::string* dgvp = fields.Dgvp();
  const TextList* procedures = fields.Procedures();
  if (dgvp == nullptr || procedures == nullptr) {
    AddMissingFieldError(fields.episode(), clause, kMissingDgvpMessage);
    return false;
  }
  const int32_t threshold = clause.threshold;
  int32_t expected = 1;
  bool dgvpSeen = false;
  const Window window = WindowOf(clause, procedures->size());
  for (size_t i = window.first; i < window.last; ++i) {
    const std::string& code = (*procedures)[i];
    const bool isDgvp = code == *dgvp;
    if (isDgvp) {
      if (dgvpSeen) return false;
      dgvpSeen = true;
    }
    if (expected > 1) {
      if (lookup.IsModifierCode(code)) {
        const int32_t* value = ListValue(clause.list, code);
        if (value != nullptr && *value == expected) ++expected;
      } else {
        expected = 1;
      }
    }
    if (expected == 1 && isDgvp) {
      const int32_t* value = ListValue(clause.list, code);
      if (value != nullptr && *value == 1) expected = 2;
    }
    if (expected > threshold) return true;
  }
  return false;
}

// 1, "NestedDataItemInList": a code valued 1 opens a nest; the distinct
// values up to the threshold of the modifier codes after it count, in any
// order, until a code that is not a modifier code closes it.
bool NestedDataItemInList(const CodeToGroupLookup& lookup, const ClauseFields& fields,
                          const RuleClause& clause) {
  const TextList* values = fields.List(clause);
  if (values == nullptr) return false;
  const int32_t threshold = clause.threshold;
  SmallDistinctSet<int32_t, kInlineSetSize> seen;
  bool open = false;
  const Window window = WindowOf(clause, values->size());
  for (size_t i = window.first; i < window.last; ++i) {
    const std::string& code = (*values)[i];
    if (open) {
      if (lookup.IsModifierCode(code)) {
        const int32_t* value = ListValue(clause.list, code);
        if (value != nullptr && *value <= threshold) seen.Insert(*value);
      } else {
        seen.Clear();
        open = false;
      }
    }
    if (!open) {
      const int32_t* value = ListValue(clause.list, code);
      if (value != nullptr && *value == 1) {
        seen.Insert(1);
        open = true;
      }
    }
    if (static_cast<int64_t>(seen.size()) >= threshold) return true;
  }
  return false;
}

// Adds list values as a 32-bit signed sum: an overflow wraps around, as a
// 32-bit sum does, without undefined behaviour.
int32_t WrappingAdd(int32_t sum, int32_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(value));
}

// 5, "SumListValues": every occurrence counts.
bool SumListValues(const ClauseFields& fields, const RuleClause& clause) {
  const TextList* values = fields.List(clause);
  if (values == nullptr) return false;
  int32_t sum = 0;
  const Window window = WindowOf(clause, values->size());
  for (size_t i = window.first; i < window.last; ++i) {
    const int32_t* value = ListValue(clause.list, (*values)[i]);
    if (value != nullptr) sum = WrappingAdd(sum, *value);
  }
  return sum >= static_cast<int32_t>(clause.threshold);
}

// 6, "SumDistinctValues": each code counts once. Codes outside the list add
// nothing however often they occur, so only listed codes are remembered.
bool SumDistinctValues(const ClauseFields& fields, const RuleClause& clause) {
  const TextList* values = fields.List(clause);
  if (values == nullptr) return false;
  SmallDistinctSet<std::string_view, kInlineSetSize> counted;
  int32_t sum = 0;
  const Window window = WindowOf(clause, values->size());
  for (size_t i = window.first; i < window.last; ++i) {
    const std::string& code = (*values)[i];
    const int32_t* value = ListValue(clause.list, code);
    if (value != nullptr && counted.Insert(code)) sum = WrappingAdd(sum, *value);
  }
  return sum >= static_cast<int32_t>(clause.threshold);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "GateTriggerPos" as a decimal number: leading white space and a sign
// accepted, read up to the first character that is not a digit. A text with
// no digits there (empty included), or a number outside the 32-bit signed
// range, names no position: the caller's clause then does not hold, and
// nothing is reported, since the position is no field of the data set.
std::optional<int32_t> ParseAnchor(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digitsStart = i;
  constexpr int64_t kLimit = static_cast<int64_t>(INT32_MAX) + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kLimit) return std::nullopt;
  }
  if (i == digitsStart) return std::nullopt;
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The shared test of operators 7 and 9: the list field of the data item,
// and the anchor naming it. Sets `first` to the index after the anchor (0
// for a negative anchor); nullptr when the clause cannot hold.
const TextList* AnchoredList(const ClauseFields& fields, const RuleClause& clause, size_t& first) {
  if (clause.dataItemType != FieldType::TextList) return nullptr;
  const TextList* values = fields.List(clause);
  if (values == nullptr) return nullptr;
  // Both anchor fields are read with get-or-create: an absent one is
  // created empty and stays on the episode.
  EpisodeRecord& episode = fields.episode();
  if (episode.GetOrCreateField(FieldName::GateTriggerField) != clause.dataItem) return nullptr;
  const std::optional<int32_t> anchor =
      ParseAnchor(episode.GetOrCreateField(FieldName::GateTriggerPos));
  if (!anchor) return nullptr;
  first = *anchor < 0 ? 0 : static_cast<size_t>(*anchor) + 1;
  return values;
}

// 7, "RelDataItemInList": the modifier codes after the anchored code, up
// to the first code that is not one.
bool RelDataItemInList(const CodeToGroupLookup& lookup, const ClauseFields& fields,
                       const RuleClause& clause) {
  size_t first = 0;
  const TextList* values = AnchoredList(fields, clause, first);
  if (values == nullptr) return false;
  for (size_t i = first; i < values->size(); ++i) {
    const std::string& code = (*values)[i];
    if (!lookup.IsModifierCode(code)) return false;
    if (InList(clause.list, code)) return true;
  }
  return false;
}

// 9, "NextDataItemInList": the element right after the anchored one.
bool NextDataItemInList(const ClauseFields& fields, const RuleClause& clause) {
  size_t first = 0;
  const TextList* values = AnchoredList(fields, clause, first);
  return values != nullptr && first < values->size() && InList(clause.list, (*values)[first]);
}

bool EvaluateClause(const CodeToGroupLookup& lookup, const ClauseFields& fields,
                    const RuleClause& clause) {
  switch (clause.kind) {
    case RuleKind::DataItemInList:
      return DataItemInList(fields, clause);
    case RuleKind::NestedDataItemInList:
      return NestedDataItemInList(lookup, fields, clause);
    case RuleKind::DGVPInList:
      return DgvpInList(fields, clause);
    case RuleKind::NestedDGVPInList:
      return NestedDgvpInList(lookup, fields, clause);
    case RuleKind::True:
      return true;
    case RuleKind::SumListValues:
      return SumListValues(fields, clause);
    case RuleKind::SumDistinctValues:
      return SumDistinctValues(fields, clause);
    case RuleKind::RelDataItemInList:
      return RelDataItemInList(lookup, fields, clause);
    case RuleKind::AllDataItemInList:
      return AllDataItemInList(fields, clause);
    case RuleKind::NextDataItemInList:
      return NextDataItemInList(fields, clause);
  }
  return false;  // no other kind is ever loaded
}

}  // namespace

bool CodeToGroupLookup::BindModifierLists(const ReferenceData& referenceData) {
  modifierLists.clear();
  for (std::string_view name : kModifierLists) {
    const ValueList* list = referenceData.FindList(name);
    if (list == nullptr) return false;
    AddModifierList(*list);
  }
  return true;
}

bool CodeToGroupLookup::IsModifierCode(std::string_view code) const {
  if (code.empty()) return true;
  for (const ValueList* list : modifierLists) {
    if (list->Contains(code)) return true;
  }
  return false;
}

bool CodeToGroupLookup::Evaluate(EpisodeRecord& episode, const RuleDefinition* rule,
                                 RuleObserver* observer, FieldLookupCache* cache) const {
  if (observer != nullptr) observer->OnRuleStart(rule);
  bool held = rule != nullptr;
  if (rule != nullptr) {
    const ClauseFields fields(episode, cache);
    for (const RuleClause& clause : rule->clauses) {
      const bool clauseHeld = EvaluateClause(*this, fields, clause);
      if (observer != nullptr) observer->OnClause(clause, episode, clauseHeld);
      if (!clauseHeld) {
        held = false;
        break;
      }
    }
  }
  if (observer != nullptr) observer->OnRuleEnd(rule, held);
  return held;
}

bool CodeToGroupLookup::EvaluateFrom(EpisodeRecord& episode, const RuleDefinition& rule,
                                     size_t firstClause, FieldLookupCache* cache) const {
  const ClauseFields fields(episode, cache);
  for (size_t i = firstClause; i < rule.clauses.size(); ++i) {
    if (!EvaluateClause(*this, fields, rule.clauses[i])) return false;
  }
  return true;
}

}  // namespace zeb
