/*
 * Turns an identification table into a WalkPlan: cheap checks taken from the leading clauses of
 * each rule, plus an index from codes and absent fields to the entries and groups they bear on.
 * PlanWalk has PlanBuilder number the fields, filters, memos and checks while it lays out groups
 * and entries in table order. Codes can be indexed only once every filter is known, and an entry's
 * most selective check can be chosen only after that. WalkIndexer then records what reaches each
 * entry and group, and SetUpSets copies those lists into bit sets if asked to and if they are
 * small enough. Both classes write into the same plan, so these steps must keep their order.
 */
#include "rules/walk_plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "refdata/reference_data.h"
#include "refdata/rule_definition.h"

namespace zeb::walk {
namespace {

constexpr std::string_view kServiceLine = "ServiceLine";
constexpr std::string_view kDgvp = "DGVP";
constexpr std::string_view kProcedure = "Procedure";

// The walk itself changes "ServiceLine" between evaluations.
bool ReadsServiceLine(const RuleDefinition& rule) {
  for (const RuleClause& clause : rule.clauses) {
    if (clause.dataItem == kServiceLine) return true;
  }
  return false;
}

class PlanBuilder {
 public:
  explicit PlanBuilder(WalkPlan& plan) : plan_(plan) {}

  // Gates are keyed by address, so groups that point to the same definition share one memo number.
  // A gate that reads ServiceLine gets none, because a remembered result could go stale when the
  // walk changes that item.
  uint32_t GateMemo(const RuleDefinition* gate) {
    if (gate == nullptr || ReadsServiceLine(*gate)) return kNoMemo;
    auto [it, added] = memos_.emplace(gate, static_cast<uint32_t>(memos_.size()));
    // The map keeps growing past the limit, but later gates are stored as kNoMemo. The numbers
    // handed out therefore run from 0 without gaps and stay below kMemoCount.
    if (added && it->second >= kMemoCount) it->second = kNoMemo;
    return it->second;
  }

  // Translates clauses in order and stops at the first one that has no check or whose check cannot
  // decide it alone. For example, True, a text DataItemInList, SumListValues with threshold 2 and
  // one more clause give three checks and settled false; the fourth clause is not planned. Settled
  // means the checks decide the whole rule, which also goes for a rule without clauses.
  WalkPlan::Rule PlanRule(const RuleDefinition* rule) {
    // A rule's checks lie side by side from this index on, which holds because nothing else
    // appends to plan_.checks while the loop runs.
    WalkPlan::Rule planned{rule, static_cast<uint32_t>(plan_.checks.size()), 0, false};
    if (rule == nullptr) return planned;
    bool settled = true;
    for (const RuleClause& clause : rule->clauses) {
      const std::optional<WalkPlan::Check> check = CheckOf(clause);
      if (!check) {
        settled = false;
        break;
      }
      plan_.checks.push_back(*check);
      ++planned.checks;
      // Other kinds, such as Necessary and NeedsList, can only rule a clause out. Such a check is
      // kept but ends the list, so it can only be a rule's last one.
      if (check->kind != CheckKind::Holds && check->kind != CheckKind::Exact &&
          check->kind != CheckKind::WholeList) {
        settled = false;
        break;
      }
    }
    planned.settled = settled;
    return planned;
  }

  // Once the codes are indexed: the entry's check whose filters the fewest
  // of their field's codes mark.
  void ChooseQuickCheck(WalkPlan::Entry& entry) const {
    // An entry left with kNoFilter here, because its rule is null or has no check with a filter,
    // is handled separately by WalkIndexer::Entry.
    const WalkPlan::Rule& rule = entry.rule;
    if (rule.rule == nullptr) return;
    uint64_t text = 0;
    uint64_t list = 0;
    double best = std::numeric_limits<double>::infinity();
    const WalkPlan::Check* check = plan_.checks.data() + rule.firstCheck;
    for (uint32_t i = 0; i < rule.checks; ++i, ++check) {
      if (check->kind != CheckKind::Exact && check->kind != CheckKind::WholeList &&
          check->kind != CheckKind::Necessary) {
        continue;
      }
      // The masks gather the fields of this check and of the filter checks before it, so the
      // choice below also carries the fields that come earlier in rule order. The shift relies on
      // FieldNumber keeping numbers below kPresenceBits.
      if (check->textField != kNoField) text |= uint64_t{1} << check->textField;
      if (check->listField != kNoField) list |= uint64_t{1} << check->listField;
      const double share = Share(check->filter) + Share(check->orFilter);
      // The strict comparison keeps the earliest check on a tie. Starting from infinity, the first
      // check with a filter is taken even if its share is 1 or more, which two added shares can
      // reach.
      if (share < best) {
        best = share;
        entry.quickFilter = check->filter;
        entry.quickOrFilter = check->orFilter;
        entry.quickText = text;
        entry.quickList = list;
      }
    }
  }

  // Once the walk is planned: which filters each code marks.
  void IndexCodes() {
    plan_.filterCount = sources_.size();
    // memos_ also holds the gates that came too late for a number, so its size is capped to count
    // just the numbers in use.
    plan_.memoCount = static_cast<uint32_t>(std::min<size_t>(memos_.size(), kMemoCount));
    for (const std::string& name : plan_.listFields) {
      plan_.listFieldNames.push_back(FieldNameIndex(name));
    }
    for (const std::string& name : plan_.textFields) {
      plan_.textFieldNames.push_back(FieldNameIndex(name));
    }
    plan_.listCodes.resize(plan_.listFields.size());
    plan_.textCodes.resize(plan_.textFields.size());
    auto codesOf = [this](size_t filter) -> CodeFilters& {
      const FilterSource& source = sources_[filter];
      return source.text ? plan_.textCodes[source.field] : plan_.listCodes[source.field];
    };
    // Share later divides these counts by the size of the field's code index, so they are gathered
    // in the same pass.
    marking_.assign(sources_.size(), 0);
    for (size_t filter = 0; filter < sources_.size(); ++filter) {
      CodeFilters& codes = codesOf(filter);
      size_t& marking = marking_[filter];
      ForEachCode(sources_[filter], [&codes, &marking](std::string_view code) {
        codes.Count(code);
        ++marking;
      });
    }
    for (CodeFilters& codes : plan_.listCodes) codes.Seal();
    for (CodeFilters& codes : plan_.textCodes) codes.Seal();
    for (size_t filter = 0; filter < sources_.size(); ++filter) {
      CodeFilters& codes = codesOf(filter);
      ForEachCode(sources_[filter], [&codes, filter](std::string_view code) {
        codes.Add(code, static_cast<uint32_t>(filter));
      });
    }
  }

 private:
  struct FilterSource {
    bool text;
    uint32_t field;         // into the plan's textFields or listFields
    // A filter with a null list still gets its number, but no code marks it, so its share is 0.
    const ValueList* list;  // may be null: the clause never holds
    bool onlyOnes;          // only the codes valued 1 mark it
  };

  // Calls add(code) for each code that marks the filter.
  template <typename Add>
  static void ForEachCode(const FilterSource& source, Add&& add) {
    if (source.list == nullptr) return;
    for (const auto& [code, value] : source.list->values()) {
      if (!source.onlyOnes || value == 1) add(code);
    }
  }

  // The share of its field's listed codes that mark the filter.
  double Share(uint32_t filter) const {
    if (filter == kNoFilter) return 0;
    const FilterSource& source = sources_[filter];
    const CodeFilters& codes =
        source.text ? plan_.textCodes[source.field] : plan_.listCodes[source.field];
    return static_cast<double>(marking_[filter]) /
           static_cast<double>(std::max<size_t>(codes.size(), 1));
  }

  // Filters and fields start as absent, so a caller sets only those its kind uses and readers can
  // test the rest against kNoFilter and kNoField.
  static WalkPlan::Check MakeCheck(CheckKind kind) {
    return {kind, kNoFilter, kNoFilter, kNoField, kNoField, kNoField, kNoField, 0};
  }

  // The check a clause allows, if any.
  std::optional<WalkPlan::Check> CheckOf(const RuleClause& clause) {
    // The walk changes this item as it goes, so a check planned once for the input could not stand
    // for the clause.
    if (clause.dataItem == kServiceLine) return std::nullopt;
    const bool positive = clause.threshold >= 1;
    switch (clause.kind) {
      case RuleKind::True:
        return MakeCheck(CheckKind::Holds);
      case RuleKind::DGVPInList:
        return Exact(kDgvp, clause.list);
      case RuleKind::DataItemInList:
        if (clause.dataItemType == FieldType::Text) return Exact(clause.dataItem, clause.list);
        if (clause.dataItemType == FieldType::TextList) {
          // A window that starts at the first code can be decided from the filter, the list's size
          // and the window's end. One that starts later cannot: a listed code may sit before it,
          // so a match is merely necessary.
          if (clause.from <= 1) return WholeList(clause.dataItem, clause.list, clause.to);
          return Necessary(clause.dataItem, clause.list);
        }
        return std::nullopt;
      case RuleKind::AllDataItemInList:
        if (clause.dataItemType == FieldType::Text) return Exact(clause.dataItem, clause.list);
        if (clause.dataItemType == FieldType::TextList) {
          std::optional<WalkPlan::Check> check =
              clause.from <= 1 ? WholeList(clause.dataItem, clause.list, clause.to)
                               : Necessary(clause.dataItem, clause.list);
          if (!check) return std::nullopt;
          // The clause may also be met through the old item, so its codes get a filter of their
          // own. Without room for that filter the check must be dropped, as testing one item alone
          // could rule out a clause that holds.
          check->orFilter = FilterFor(false, clause.oldDataItem, clause.list);
          if (check->orFilter == kNoFilter) return std::nullopt;
          if (check->kind == CheckKind::WholeList) {
            // The window applies to the old list too, so deciding the clause needs that list's
            // size as well.
            check->orSizeField = FieldNumber(false, clause.oldDataItem);
            if (check->orSizeField == kNoField) return std::nullopt;
          }
          return check;
        }
        return std::nullopt;
      case RuleKind::NestedDataItemInList:
        // Only a code valued 1 opens a nest.
        if (!positive) return std::nullopt;
        return Necessary(clause.dataItem, clause.list, true);
      case RuleKind::SumListValues:
      case RuleKind::SumDistinctValues:
        // With a threshold of 0 or less the clause could hold without any listed code, so
        // demanding one would be wrong.
        if (!positive) return std::nullopt;
        return Necessary(clause.dataItem, clause.list);
      case RuleKind::NestedDGVPInList: {
        if (!positive) return std::nullopt;
        // The nest opens only at the DGVP code valued 1.
        WalkPlan::Check check = MakeCheck(CheckKind::Necessary);
        check.filter = FilterFor(true, kDgvp, clause.list, true);
        // Besides the filter, this check notes both the DGVP text and the Procedure list, so the
        // entry is also indexed under the absence of either.
        check.textField = FieldNumber(true, kDgvp);
        check.listField = FieldNumber(false, kProcedure);
        if (check.filter == kNoFilter || check.textField == kNoField ||
            check.listField == kNoField) {
          return std::nullopt;
        }
        return check;
      }
      case RuleKind::RelDataItemInList:
      case RuleKind::NextDataItemInList: {
        if (clause.dataItemType != FieldType::TextList) return std::nullopt;
        // No filter is set here; the check asks just for the list to be present, so it can rule
        // the clause out but not confirm it.
        WalkPlan::Check check = MakeCheck(CheckKind::NeedsList);
        check.listField = FieldNumber(false, clause.dataItem);
        if (check.listField == kNoField) return std::nullopt;
        return check;
      }
    }
    return std::nullopt;
  }

  std::optional<WalkPlan::Check> Exact(std::string_view field, const ValueList* list) {
    WalkPlan::Check check = MakeCheck(CheckKind::Exact);
    check.filter = FilterFor(true, field, list);
    check.textField = FieldNumber(true, field);
    if (check.filter == kNoFilter || check.textField == kNoField) return std::nullopt;
    return check;
  }

  // A window from the first code up to position `to`.
  std::optional<WalkPlan::Check> WholeList(std::string_view field, const ValueList* list,
                                           int32_t to) {
    WalkPlan::Check check = MakeCheck(CheckKind::WholeList);
    check.filter = FilterFor(false, field, list);
    check.sizeField = FieldNumber(false, field);
    check.windowEnd = to;
    if (check.filter == kNoFilter || check.sizeField == kNoField) return std::nullopt;
    return check;
  }

  std::optional<WalkPlan::Check> Necessary(std::string_view field, const ValueList* list,
                                           bool onlyOnes = false) {
    WalkPlan::Check check = MakeCheck(CheckKind::Necessary);
    check.filter = FilterFor(false, field, list, onlyOnes);
    if (check.filter == kNoFilter) return std::nullopt;
    return check;
  }

  // The field's number among the plan's text or list fields; kNoField when
  // there is no room left to note another one's presence.
  uint32_t FieldNumber(bool text, std::string_view name) {
    auto& numbers = text ? textNumbers_ : listNumbers_;
    auto& names = text ? plan_.textFields : plan_.listFields;
    auto it = numbers.find(name);
    if (it != numbers.end()) return it->second;
    const uint32_t number =
        names.size() >= kPresenceBits ? kNoField : static_cast<uint32_t>(names.size());
    if (number != kNoField) names.emplace_back(name);
    numbers.emplace(std::string(name), number);
    return number;
  }

  // The filter of the field's codes in the list, or with onlyOnes of those
  // valued 1 there; kNoFilter when there is no room for another field.
  uint32_t FilterFor(bool text, std::string_view fieldName, const ValueList* list,
                     bool onlyOnes = false) {
    const uint32_t field = FieldNumber(text, fieldName);
    if (field == kNoField) return kNoFilter;
    // Clauses that agree on field, list and onlyOnes share one filter, whose number is its index
    // in sources_. Both grow together, which keeps that number right.
    auto [it, added] = filters_.emplace(std::make_tuple(text, field, list, onlyOnes),
                                        static_cast<uint32_t>(sources_.size()));
    if (added) sources_.push_back({text, field, list, onlyOnes});
    return it->second;
  }

  WalkPlan& plan_;
  std::map<const RuleDefinition*, uint32_t> memos_;
  std::map<std::string, uint32_t, std::less<>> listNumbers_;
  std::map<std::string, uint32_t, std::less<>> textNumbers_;
  std::map<std::tuple<bool, uint32_t, const ValueList*, bool>, uint32_t> filters_;
  std::vector<FilterSource> sources_;  // per filter
  std::vector<size_t> marking_;        // per filter: the codes that mark it, once indexed
};

// The entries and groups each source of work reaches (see walk.md).
class WalkIndexer {
 public:
  explicit WalkIndexer(WalkPlan& plan) : plan_(plan) {}

  // Files the group under what can make its gate matter: missing text fields if the checks settle
  // it, its memo if it has one, and otherwise the list of groups to visit every time.
  void Gate(uint32_t number, const WalkPlan::Group& group) {
    const WalkPlan::Rule& gate = group.gate;
    if (gate.rule == nullptr) return;  // fails without effect
    if (gate.settled) {
      // No effect once the text fields of its checks are there.
      const WalkPlan::Check* check = plan_.checks.data() + gate.firstCheck;
      for (uint32_t i = 0; i < gate.checks; ++i, ++check) {
        if (check->textField != kNoField) plan_.missingTextGroups.Add(check->textField, number);
      }
      return;
    }
    if (group.memo == kNoMemo) {
      Always(plan_.alwaysGroups, number);
      return;
    }
    plan_.gateGroups.Add(group.memo, number);
    if (group.memo >= memoIndexed_.size()) memoIndexed_.resize(group.memo + 1, false);
    // Several groups may share a memo, but its number should enter gateMemos once.
    if (!memoIndexed_[group.memo]) {
      memoIndexed_[group.memo] = true;
      plan_.gateMemos.push_back(group.memo);
    }
  }

  // With a quick filter, the entry is reached by a code marking either filter or by one of the
  // noted fields being absent. Failing that, a leading NeedsList check ties it to its list field;
  // whatever remains must be tried every time.
  void Entry(uint32_t number, const WalkPlan::Entry& entry) {
    const WalkPlan::Rule& rule = entry.rule;
    if (rule.rule == nullptr) return;  // never holds
    if (entry.quickFilter != kNoFilter) {
      plan_.filterEntries.Add(entry.quickFilter, number);
      if (entry.quickOrFilter != kNoFilter) plan_.filterEntries.Add(entry.quickOrFilter, number);
      AddFields(plan_.missingTextEntries, entry.quickText, number);
      AddFields(plan_.missingListEntries, entry.quickList, number);
      return;
    }
    if (rule.checks > 0) {
      const WalkPlan::Check& first = plan_.checks[rule.firstCheck];
      if (first.kind == CheckKind::NeedsList) {
        plan_.anchorEntries.Add(first.listField, number);
        return;
      }
    }
    Always(plan_.alwaysEntries, number);
  }

  // Call once, after the last Add. The filter and memo counts come from IndexCodes, which must
  // have run by then.
  void Seal() {
    plan_.filterEntries.Seal(plan_.filterCount);
    plan_.missingTextEntries.Seal(plan_.textFields.size());
    plan_.missingTextGroups.Seal(plan_.textFields.size());
    plan_.missingListEntries.Seal(plan_.listFields.size());
    plan_.anchorEntries.Seal(plan_.listFields.size());
    plan_.gateGroups.Seal(plan_.memoCount);
    std::sort(plan_.gateMemos.begin(), plan_.gateMemos.end());
  }

 private:
  static void AddFields(IdLists& lists, uint64_t fields, uint32_t number) {
    // Bit f stands for field f, so a mask of binary 101 files the number under fields 0 and 2. The
    // loop ends once no higher bit is left.
    for (uint32_t f = 0; fields != 0; ++f, fields >>= 1) {
      if (fields & 1) lists.Add(f, number);
    }
  }
  static void Always(std::vector<uint32_t>& numbers, uint32_t number) {
    // Numbers arrive in ascending order from IndexWalk, so comparing with the last one is enough
    // to keep the list free of repeats.
    if (numbers.empty() || numbers.back() != number) numbers.push_back(number);
  }

  WalkPlan& plan_;
  std::vector<bool> memoIndexed_;
};

void IndexWalk(WalkPlan& plan) {
  WalkIndexer indexer(plan);
  for (uint32_t g = 0; g < plan.groups.size(); ++g) {
    const WalkPlan::Group& group = plan.groups[g];
    indexer.Gate(g, group);
    if (group.gate.rule == nullptr) continue;  // its entries are never reached
    for (uint32_t e = group.firstEntry; e < group.firstEntry + group.entries; ++e) {
      indexer.Entry(e, plan.entries[e]);
    }
  }
  indexer.Seal();
}

std::vector<uint64_t> SetOf(const std::vector<uint32_t>& numbers, uint32_t words) {
  std::vector<uint64_t> set(words, 0);
  for (uint32_t number : numbers) set[number / 64] |= uint64_t{1} << (number % 64);
  return set;
}

void SetUpSets(WalkPlan& plan) {
  // One width serves the sets of entries, groups and filters alike, so the largest count decides
  // it. With 130 entries as the largest, (130 + 63) / 64 gives 3 words.
  const size_t largest = std::max({plan.entries.size(), plan.groups.size(), plan.filterCount});
  const uint32_t words = static_cast<uint32_t>(std::max<size_t>((largest + 63) / 64, 1));
  // Past the limit no sets are built and setWords is left as it was; the sealed lists remain in
  // the plan.
  if (words > kMaxSetWords) return;
  plan.setWords = words;
  const std::vector<uint64_t> filterEntrySets = plan.filterEntries.Sets(words);
  plan.missingTextEntrySets = plan.missingTextEntries.Sets(words);
  plan.missingTextGroupSets = plan.missingTextGroups.Sets(words);
  plan.missingListEntrySets = plan.missingListEntries.Sets(words);
  plan.anchorEntrySets = plan.anchorEntries.Sets(words);
  plan.gateGroupSets = plan.gateGroups.Sets(words);
  plan.alwaysEntrySet = SetOf(plan.alwaysEntries, words);
  plan.alwaysGroupSet = SetOf(plan.alwaysGroups, words);
  // Each code marks its filters and reaches the entries they reach.
  auto codeSets = [&filterEntrySets, words](const CodeFilters& codes) {
    // Each code takes 2 * words: first the filters it marks, then the entries they reach. With 3
    // words, code 4 starts at 24, its filters fill 24 to 26 and its entries 27 to 29; filter 70 is
    // bit 6 of word 25.
    std::vector<uint64_t> sets(codes.size() * 2 * words, 0);
    codes.ForEachPair([&](uint32_t number, uint32_t filter) {
      uint64_t* marks = sets.data() + number * 2 * words;
      marks[filter / 64] |= uint64_t{1} << (filter % 64);
      const uint64_t* reached = filterEntrySets.data() + filter * words;
      for (uint32_t w = 0; w < words; ++w) marks[words + w] |= reached[w];
    });
    return sets;
  };
  // Up to two words a code's sets sit in its slot, otherwise beside the
  // index, by the code's number.
  auto index = [&codeSets, words](CodeFilters& codes, std::vector<std::vector<uint64_t>>& sets) {
    if (words <= 2) {
      codes.IndexSets(codeSets(codes), words);
      // The empty element keeps the sets vector in step with the code indexes, so both can be
      // looked up by field number.
      sets.emplace_back();
    } else {
      codes.IndexNumbers();
      sets.push_back(codeSets(codes));
    }
  };
  for (CodeFilters& codes : plan.listCodes) index(codes, plan.listCodeSets);
  for (CodeFilters& codes : plan.textCodes) index(codes, plan.textCodeSets);
}

}  // namespace

// The plan keeps the table's address and pointers to its entries and rules, so the table must
// outlive the plan and stay unchanged.
std::shared_ptr<const WalkPlan> PlanWalk(const IdentificationTable& table,
                                         ServiceLineIdentifier::Reach reach) {
  auto plan = std::make_shared<WalkPlan>();
  plan->table = &table;
  PlanBuilder builder(*plan);
  for (const auto& [key, groups] : table) {
    const size_t keyStart = plan->groups.size();
    for (const RuleGroup& group : groups) {
      const uint32_t number = static_cast<uint32_t>(plan->groups.size());
      // This reference stays valid through the entry loop because nothing there appends to
      // plan->groups.
      WalkPlan::Group& planned = plan->groups.emplace_back();
      planned.gate = builder.PlanRule(group.gate);
      planned.memo = builder.GateMemo(group.gate);
      planned.firstEntry = static_cast<uint32_t>(plan->entries.size());
      planned.entries = static_cast<uint32_t>(group.entries.size());
      for (const GroupEntry& entry : group.entries) {
        plan->entries.push_back(
            {kNoFilter, kNoFilter, 0, 0, &entry, builder.PlanRule(entry.rule), number});
        plan->entryGroups.push_back(number);
      }
    }
    // Groups of one key get the same end, one past the key's last group. If two keys have 2 and 3
    // groups, groups 0 and 1 get 2, and groups 2 to 4 get 5.
    for (size_t g = keyStart; g < plan->groups.size(); ++g) {
      plan->groups[g].keyEnd = static_cast<uint32_t>(plan->groups.size());
    }
  }
  builder.IndexCodes();
  for (WalkPlan::Entry& entry : plan->entries) builder.ChooseQuickCheck(entry);
  IndexWalk(*plan);
  // Comes last because the sets are copied from lists that IndexWalk has filled and sealed.
  if (reach == ServiceLineIdentifier::Reach::BySize) SetUpSets(*plan);
  return plan;
}

}  // namespace zeb::walk
