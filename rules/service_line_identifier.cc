#include "rules/service_line_identifier.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/text_index.h"
#include "refdata/reference_data.h"
#include "rules/code_to_group_lookup.h"
#include "rules/field_lookup_cache.h"

namespace zeb {
namespace {

constexpr std::string_view kServiceLine = "ServiceLine";
constexpr std::string_view kDgvp = "DGVP";

constexpr uint32_t kNoFilter = UINT32_MAX;
constexpr uint32_t kNoMemo = UINT32_MAX;
// Gates whose result one walk remembers, one bit each, on the walk's stack.
constexpr uint32_t kMemoWords = 16;
constexpr uint32_t kMemoCount = kMemoWords * 64;

// The walk itself changes "ServiceLine" between evaluations.
bool ReadsServiceLine(const RuleDefinition& rule) {
  for (const RuleClause& clause : rule.clauses) {
    if (clause.dataItem == kServiceLine) return true;
  }
  return false;
}

// Code -> the filters whose list holds the code, compactly: one entry per
// code (in a deque, so entries stay put for the index), the filter numbers
// of all codes in one array. Built in two passes over the same (code,
// filter) pairs, Count then Add, with Seal between; then only read. The
// index keeps each code's range of filter numbers in its slot; codes are
// also numbered, in the order they were first counted.
class CodeFilters {
 public:
  void Count(std::string_view code) {
    const Entry* found = counting_.Find(code);
    if (found == nullptr) {
      entries_.push_back({std::string(code), 0, 0});
      found = &entries_.back();
      counting_.Insert(found);
    }
    ++const_cast<Entry*>(found)->count;
  }
  void Seal() {
    uint32_t next = 0;
    for (Entry& entry : entries_) {
      entry.first = next;
      next += entry.count;
      index_.Insert(&entry, Range{entry.first, entry.count});
      entry.count = 0;
    }
    counting_.Clear();
    filters_.resize(next);
  }
  // REQUIRES: the pair was counted before Seal.
  void Add(std::string_view code, uint32_t filter) {
    Entry* entry = const_cast<Entry*>(index_.Find(code));
    filters_[entry->first + entry->count++] = filter;
  }

  size_t size() const { return entries_.size(); }  // the codes
  // Asks for the memory where Find of this code starts.
  void Prefetch(std::string_view code) const { index_.Prefetch(code); }

  // The filters of a code; empty for a code no filtered list holds.
  std::pair<const uint32_t*, const uint32_t*> Find(std::string_view code) const {
    const Range* range = index_.FindPayload(code);
    if (range == nullptr) return {nullptr, nullptr};
    const uint32_t* first = filters_.data() + range->first;
    return {first, first + range->count};
  }
  // The code's number, below size(); kNoCode for a code no filtered list
  // holds. REQUIRES: IndexNumbers was called.
  static constexpr uint32_t kNoCode = UINT32_MAX;
  uint32_t Number(std::string_view code) const {
    const uint32_t* number = numbers_.FindPayload(code);
    return number == nullptr ? kNoCode : *number;
  }
  // Once sealed, for a walk that asks for codes' numbers alone: an index
  // of those, in slots of sixteen bytes for a code of up to seven, a third
  // less room than the ranges' (so more of it stays in the cache).
  void IndexNumbers() {
    uint32_t number = 0;
    for (const Entry& entry : entries_) numbers_.Insert(&entry, number++);
  }

  // For a walk by bit sets of at most two words: each code's sets (the
  // filters it marks, the entries they reach) in its own slot, found with
  // the code in one lookup. sets: 2 * words words per code, by number.
  struct CodeSets {
    uint64_t marks[2];
    uint64_t reach[2];
  };
  void IndexSets(const std::vector<uint64_t>& sets, uint32_t words) {
    for (size_t n = 0; n < entries_.size(); ++n) {
      CodeSets code{};
      for (uint32_t w = 0; w < words; ++w) {
        code.marks[w] = sets[n * 2 * words + w];
        code.reach[w] = sets[n * 2 * words + words + w];
      }
      sets_.Insert(&entries_[n], code);
    }
  }
  const CodeSets* FindSets(std::string_view code) const { return sets_.FindPayload(code); }
  // The filters of each code by number: calls f(number, filter) for each pair.
  template <typename F>
  void ForEachPair(F&& f) const {
    for (size_t n = 0; n < entries_.size(); ++n) {
      const Entry& entry = entries_[n];
      for (uint32_t i = 0; i < entry.count; ++i) {
        f(static_cast<uint32_t>(n), filters_[entry.first + i]);
      }
    }
  }

 private:
  struct Entry {
    std::string code;
    uint32_t first;
    uint32_t count;
  };
  struct CodeOf {
    std::string_view operator()(const Entry& entry) const { return entry.code; }
  };
  struct Range {
    uint32_t first;
    uint32_t count;
  };

  std::deque<Entry> entries_;
  std::vector<uint32_t> filters_;
  TextIndex<Entry, CodeOf> counting_;                // over entries_, until Seal
  TextIndex<Entry, CodeOf, Range> index_;            // over entries_, from Seal on
  ShortTextIndex<Entry, CodeOf, uint32_t> numbers_;  // over entries_, once asked for
  ShortTextIndex<Entry, CodeOf, CodeSets> sets_;     // over entries_, once given
};

// Sorted lists of entry or group numbers, one per source (a filter, a
// field, a gate), all in one array.
class IdLists {
 public:
  // Numbers must come in ascending order for each list; a repeat is dropped.
  void Add(size_t list, uint32_t id) {
    if (list >= building_.size()) building_.resize(list + 1);
    std::vector<uint32_t>& ids = building_[list];
    if (ids.empty() || ids.back() != id) ids.push_back(id);
  }
  // Once every number is added; `lists` lists in all, the missing ones empty.
  void Seal(size_t lists) {
    building_.resize(lists);
    offsets_.assign(1, 0);
    size_t total = 0;
    for (const std::vector<uint32_t>& ids : building_) total += ids.size();
    ids_.reserve(total);
    for (const std::vector<uint32_t>& ids : building_) {
      ids_.insert(ids_.end(), ids.begin(), ids.end());
      offsets_.push_back(static_cast<uint32_t>(ids_.size()));
    }
    building_.clear();
    building_.shrink_to_fit();
  }

  // Asks for where begin(list) and end(list) are read.
  void Prefetch(size_t list) const { __builtin_prefetch(offsets_.data() + list); }
  const uint32_t* begin(size_t list) const { return ids_.data() + offsets_[list]; }
  const uint32_t* end(size_t list) const { return ids_.data() + offsets_[list + 1]; }
  bool empty(size_t list) const { return offsets_[list] == offsets_[list + 1]; }

  // Once sealed: the same lists as bit sets of `words` words each, list i
  // at words * i. REQUIRES: every number is below 64 * words.
  std::vector<uint64_t> Sets(uint32_t words) const {
    std::vector<uint64_t> sets(words * (offsets_.size() - 1), 0);
    for (size_t list = 0; list + 1 < offsets_.size(); ++list) {
      uint64_t* set = sets.data() + words * list;
      for (const uint32_t* id = begin(list); id != end(list); ++id) {
        set[*id / 64] |= uint64_t{1} << (*id % 64);
      }
    }
    return sets;
  }

 private:
  std::vector<std::vector<uint32_t>> building_;  // until Seal
  std::vector<uint32_t> offsets_;                // list i: ids_[offsets_[i], offsets_[i + 1])
  std::vector<uint32_t> ids_;
};

}  // namespace

// The table as Bind saw it, flattened in walk order, with what lets
// Identify pass over work. The store's tables and lists do not change while
// an identifier is bound to them.
//
// A filter is a pair (field, list): at the start of a walk the episode's
// codes mark the filters whose list holds one of them, and the walk notes
// which of the filtered fields the episode has. Rules never change a text
// field the episode has, nor create or change any list field other than
// "ServiceLine", which is never filtered, so marks and presence hold for
// the whole walk.
//
// Each rule of the walk starts with the checks its leading clauses allow,
// each settling its clause from the marks or leaving it to be evaluated:
// - "True" holds;
// - "DataItemInList" on a text field, "DGVPInList" ("DGVP"): holds exactly
//   when the field's value is in the list, once the field is there (a
//   missing one is reported, so the clause is then evaluated);
// - "DataItemInList" on a list field, and "AllDataItemInList" (the field or
//   its "Old" twin), from the first position: fail unless some code of the
//   field is in the list; hold when the window reaches the field's last
//   code; with a window of the first code alone, hold exactly when that
//   code is in the list; otherwise are evaluated; never have an effect;
// - "DataItemInList" on a list field, "AllDataItemInList" (the field or its
//   "Old" twin), and, with a threshold of 1 or more, "NestedDataItemInList",
//   "SumListValues", "SumDistinctValues" and "NestedDGVPInList" (the value
//   of "DGVP" opens its nest, once "DGVP" and "Procedure" are there): fail
//   without effect unless some code of the field is in the list;
// - "RelDataItemInList", "NextDataItemInList": fail without effect when the
//   episode lacks the list field, or has a "GateTriggerField" (the first
//   such evaluation creates it, empty) naming another field.
// The checks stop at the first clause of another kind or one that fails or
// must be evaluated; a rule whose clauses all hold by their checks holds,
// otherwise the clauses from the first one its checks did not settle are
// evaluated, those before it having held without effect.
//
// A gate that does not read "ServiceLine" and whose evaluation left the
// episode as it was read only what no later step of the walk changes:
// evaluated again, it would give the same result, again without effect.
//
// The walk visits only the entries and gates where something can happen.
// An entry whose quick check fails (below) fails without effect, and so
// does a group none of whose entries can hold, whatever its gate gives,
// once the gate has no effect. The plan lists, for each source of work,
// the entries or groups it reaches:
// - a marked filter: the entries whose quick check it can pass;
// - a text field the episode lacks: the entries whose quick check needs it
//   and the groups whose settled gate does (the clause is then evaluated
//   and reports), and likewise the entries for a list field;
// - a list field the episode has: the entries whose first check is an
//   anchored one, until "GateTriggerField" is there naming another field
//   (it is only ever created, never changed);
// - a gate that is not settled by its checks: the groups it guards, until
//   its result is remembered;
// - the entries and gates that no check can pass over, always.
// The walk takes the groups that its episode's sources reach in walk
// order: the gate, and if it holds the group's entries that are reached,
// in order, until one holds; then the key's later groups are passed over.
struct ServiceLineIdentifier::WalkPlan {
  enum class CheckKind : uint8_t { Holds, Exact, WholeList, Necessary, NeedsList };
  // Thirty-two bytes, and as aligned: a check never straddles two cache
  // lines, so the line asked for ahead holds all of it.
  struct alignas(32) Check {
    CheckKind kind;
    uint32_t filter;       // Exact, WholeList, Necessary
    uint32_t orFilter;     // WholeList, Necessary: a second filter that also lets the clause
                           // hold, or kNoFilter
    uint32_t textField;    // Exact, Necessary: must be present, else the clause is evaluated
    uint32_t listField;    // Necessary: must be present, else evaluated; NeedsList: absent, fails
    uint32_t sizeField;    // WholeList: the list field of filter
    uint32_t orSizeField;  // WholeList: the list field of orFilter
    int32_t windowEnd;     // WholeList: the window's last position
  };
  struct Rule {
    const RuleDefinition* rule;  // may be null: never holds
    uint32_t firstCheck;
    uint32_t checks;
    bool settled;  // every clause holds or not by its check
  };
  struct Group {
    Rule gate;
    uint32_t memo;    // bit of the gate's remembered result, or kNoMemo
    uint32_t keyEnd;  // the first group of the next order key (or the number of groups)
    uint32_t firstEntry;
    uint32_t entries;
  };
  // An entry's rule, and in short the check of its rule that is least
  // likely to pass, which passes most entries over: the rule fails without
  // effect when neither filter is marked and the fields that the checks up
  // to that one need are there (each check before it has no effect then,
  // failing or passing). Sixty-four bytes, each on a cache line of its
  // own: a walk of a large table reads an entry with one miss, not two.
  struct alignas(64) Entry {
    uint32_t quickFilter;  // kNoFilter: no quick test
    uint32_t quickOrFilter;
    uint64_t quickText;  // bit f: textFields[f] must be present
    uint64_t quickList;  // bit f: listFields[f] must be present
    const GroupEntry* entry;
    Rule rule;
    uint32_t group;
  };
  static_assert(sizeof(Entry) == 64, "an entry fills one cache line");
  static_assert(sizeof(Check) == 32, "two checks to a cache line");

  const IdentificationTable* table = nullptr;
  std::vector<Group> groups;
  std::vector<Entry> entries;
  // Each entry's group, as in the entry, kept apart: the walk of a large
  // table finds the group of the next anchored entry of each list field it
  // consults, and passes over most of those entries without reading them.
  std::vector<uint32_t> entryGroups;
  std::vector<Check> checks;
  size_t filterCount = 0;
  std::vector<std::string> listFields;  // the filtered list fields
  std::vector<int> listFieldNames;      // per list field: its FieldName number, or -1
  std::vector<CodeFilters> listCodes;   // per list field
  std::vector<std::string> textFields;  // the filtered text fields ("DGVP" among them)
  std::vector<int> textFieldNames;      // per text field: its FieldName number, or -1
  std::vector<CodeFilters> textCodes;   // per text field

  // Which entries and groups each source reaches (see above).
  IdLists filterEntries;                // per filter
  IdLists missingTextEntries;           // per text field
  IdLists missingTextGroups;            // per text field
  IdLists missingListEntries;           // per list field
  IdLists anchorEntries;                // per list field
  IdLists gateGroups;                   // per memo bit
  std::vector<uint32_t> gateMemos;      // the memo bits of gates not settled by their checks
  std::vector<uint32_t> alwaysEntries;  // ascending
  std::vector<uint32_t> alwaysGroups;   // ascending
  uint32_t memoCount = 0;

  // A small table's sources also as bit sets over entry and group numbers,
  // setWords words each (0: none, the walk follows the lists): the same
  // entries and groups as the lists above, source by source.
  uint32_t setWords = 0;
  std::vector<uint64_t> missingTextEntrySets;
  std::vector<uint64_t> missingTextGroupSets;
  std::vector<uint64_t> missingListEntrySets;
  std::vector<uint64_t> anchorEntrySets;
  std::vector<uint64_t> gateGroupSets;
  std::vector<uint64_t> alwaysEntrySet;
  std::vector<uint64_t> alwaysGroupSet;
  // Per filtered field, for sets of more than two words (up to two, a
  // code's sets sit in its slot of the field's CodeFilters, and these are
  // empty), per code by its number: the filters it marks, then the entries
  // those reach, setWords words each.
  std::vector<std::vector<uint64_t>> listCodeSets;
  std::vector<std::vector<uint64_t>> textCodeSets;
};

namespace {

using WalkPlan = ServiceLineIdentifier::WalkPlan;
using CheckKind = WalkPlan::CheckKind;

constexpr uint32_t kNoField = UINT32_MAX;
// Fields of each kind whose presence one walk notes, one bit each.
constexpr uint32_t kPresenceBits = 64;
// A table whose entries, groups and filters each number at most
// 64 * kMaxSetWords is walked by bit sets (a set is then a few words, and
// a walk needs no scratch beyond its stack); Identify has a walk for each
// number of words.
constexpr uint32_t kMaxSetWords = 4;
// How far ahead of its walk a ListWalk asks for the entries it will read,
// and for their checks and table entries.
constexpr size_t kEntriesAhead = 16;
constexpr size_t kChecksAhead = 3;
static_assert(kChecksAhead < kEntriesAhead, "an entry is asked for before its checks");
constexpr std::string_view kProcedure = "Procedure";

class PlanBuilder {
 public:
  explicit PlanBuilder(WalkPlan& plan) : plan_(plan) {}

  uint32_t GateMemo(const RuleDefinition* gate) {
    if (gate == nullptr || ReadsServiceLine(*gate)) return kNoMemo;
    auto [it, added] = memos_.emplace(gate, static_cast<uint32_t>(memos_.size()));
    if (added && it->second >= kMemoCount) it->second = kNoMemo;
    return it->second;
  }

  WalkPlan::Rule PlanRule(const RuleDefinition* rule) {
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
      if (check->textField != kNoField) text |= uint64_t{1} << check->textField;
      if (check->listField != kNoField) list |= uint64_t{1} << check->listField;
      const double share = Share(check->filter) + Share(check->orFilter);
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

  static WalkPlan::Check MakeCheck(CheckKind kind) {
    return {kind, kNoFilter, kNoFilter, kNoField, kNoField, kNoField, kNoField, 0};
  }

  // The check a clause allows, if any.
  std::optional<WalkPlan::Check> CheckOf(const RuleClause& clause) {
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
          check->orFilter = FilterFor(false, clause.oldDataItem, clause.list);
          if (check->orFilter == kNoFilter) return std::nullopt;
          if (check->kind == CheckKind::WholeList) {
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
        if (!positive) return std::nullopt;
        return Necessary(clause.dataItem, clause.list);
      case RuleKind::NestedDGVPInList: {
        if (!positive) return std::nullopt;
        // The nest opens only at the DGVP code valued 1.
        WalkPlan::Check check = MakeCheck(CheckKind::Necessary);
        check.filter = FilterFor(true, kDgvp, clause.list, true);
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

// The entries and groups each source of work reaches (see WalkPlan).
class WalkIndexer {
 public:
  explicit WalkIndexer(WalkPlan& plan) : plan_(plan) {}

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
    if (!memoIndexed_[group.memo]) {
      memoIndexed_[group.memo] = true;
      plan_.gateMemos.push_back(group.memo);
    }
  }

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
    for (uint32_t f = 0; fields != 0; ++f, fields >>= 1) {
      if (fields & 1) lists.Add(f, number);
    }
  }
  static void Always(std::vector<uint32_t>& numbers, uint32_t number) {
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
  const size_t largest = std::max({plan.entries.size(), plan.groups.size(), plan.filterCount});
  const uint32_t words = static_cast<uint32_t>(std::max<size_t>((largest + 63) / 64, 1));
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
      sets.emplace_back();
    } else {
      codes.IndexNumbers();
      sets.push_back(codeSets(codes));
    }
  };
  for (CodeFilters& codes : plan.listCodes) index(codes, plan.listCodeSets);
  for (CodeFilters& codes : plan.textCodes) index(codes, plan.textCodeSets);
}

std::shared_ptr<const WalkPlan> PlanWalk(const IdentificationTable& table,
                                         ServiceLineIdentifier::Reach reach) {
  auto plan = std::make_shared<WalkPlan>();
  plan->table = &table;
  PlanBuilder builder(*plan);
  for (const auto& [key, groups] : table) {
    const size_t keyStart = plan->groups.size();
    for (const RuleGroup& group : groups) {
      const uint32_t number = static_cast<uint32_t>(plan->groups.size());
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
    for (size_t g = keyStart; g < plan->groups.size(); ++g) {
      plan->groups[g].keyEnd = static_cast<uint32_t>(plan->groups.size());
    }
  }
  builder.IndexCodes();
  for (WalkPlan::Entry& entry : plan->entries) builder.ChooseQuickCheck(entry);
  IndexWalk(*plan);
  if (reach == ServiceLineIdentifier::Reach::BySize) SetUpSets(*plan);
  return plan;
}

// A source of entries or groups that a walk consults as it goes (see
// ListWalk::Walk), until it stops.
struct WalkSource {
  const uint32_t* next;
  const uint32_t* end;
  uint32_t listField;  // an anchored entries' source; kNoField: a gate's groups
  uint32_t memo;
};

// A code of the episode that some filter holds: its filters.
struct FoundCode {
  const uint32_t* first;
  const uint32_t* last;
  bool isFirst;  // its list field's first code
};

// What one thread's walks reuse: the marks of the filters (all clear
// between walks), the marked words to clear, the entries and groups to
// visit and the sources of more.
struct WalkScratch {
  std::vector<FoundCode> found;
  std::vector<uint32_t> reaching;  // the filters marked, each once
  std::vector<uint64_t> marks;
  std::vector<uint64_t> firstMarks;  // set only in words of markedWords
  std::vector<uint32_t> markedWords;
  std::vector<uint64_t> bits;  // clear between uses; for putting numbers in order
  std::vector<uint32_t> bitWords;
  std::vector<uint32_t> entries;
  std::vector<uint32_t> groups;
  std::vector<WalkSource> entrySources;
  std::vector<WalkSource> groupSources;
};

// The thread's scratch for one walk; the marks are clear again when it
// ends, however it ends.
class ScratchLease {
 public:
  explicit ScratchLease(size_t markWords) : scratch_(Thread()) {
    if (scratch_.marks.size() < markWords) {
      scratch_.marks.resize(markWords, 0);
      scratch_.firstMarks.resize(markWords, 0);
    }
    scratch_.entries.clear();
    scratch_.groups.clear();
    scratch_.entrySources.clear();
    scratch_.groupSources.clear();
  }
  ~ScratchLease() {
    for (uint32_t word : scratch_.markedWords) scratch_.marks[word] = scratch_.firstMarks[word] = 0;
    scratch_.markedWords.clear();
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;

  WalkScratch* operator->() const { return &scratch_; }

 private:
  // Out of line, so that a walk keeps the address it returns rather than
  // asking for the thread's storage again at every use.
  [[gnu::noinline]] static WalkScratch& Thread() {
    thread_local WalkScratch scratch;
    return scratch;
  }
  WalkScratch& scratch_;
};

// What one walk of the plan for one episode knows, whichever way it reaches
// its work: the filters the episode's codes mark, the filtered fields it
// has, and the gate results remembered so far; and the checks and
// evaluations of gates and entries.
class WalkState {
 protected:
  WalkState(const WalkPlan& plan, EpisodeRecord& episode, const CodeToGroupLookup& lookup,
            FieldLookupCache& fields)
      : plan_(plan), episode_(episode), lookup_(lookup), fields_(fields) {
    const size_t memoWords = (plan.memoCount + 63) / 64;
    for (size_t i = 0; i < memoWords; ++i) known_[i] = held_[i] = 0;
  }
  WalkState(const WalkState&) = delete;
  WalkState& operator=(const WalkState&) = delete;

  // Notes which filtered fields the episode has and has the filters of its
  // codes marked (marks: filterCount bits, clear): markCode(codes, field,
  // isText, code, isFirst) for each code of a filtered field (isFirst: its
  // list field's first code), missingList(field) and missingText(field) for
  // each filtered field the episode lacks.
  // firstMarks: filterCount bits, clear, for the filters that a list
  // field's first code marks (their words are among the marked ones).
  template <typename MarkCode, typename MissingList, typename MissingText>
  void Survey(uint64_t* marks, uint64_t* firstMarks, MarkCode&& markCode, MissingList&& missingList,
              MissingText&& missingText) {
    marked_ = marks;
    firstMarked_ = firstMarks;
    for (size_t f = 0; f < plan_.listFields.size(); ++f) {
      const TextList* codes = ListField(f);
      if (codes != nullptr) {
        listPresent_ |= uint64_t{1} << f;
        listSizes_[f] = codes->size();
        bool first = true;
        for (const std::string& code : *codes) {
          markCode(plan_.listCodes[f], f, false, code, first);
          first = false;
        }
      } else {
        missingList(f);
      }
    }
    for (size_t f = 0; f < plan_.textFields.size(); ++f) {
      const std::string* code = TextField(f);
      if (code != nullptr) {
        textPresent_ |= uint64_t{1} << f;
        markCode(plan_.textCodes[f], f, true, *code, false);
      } else {
        missingText(f);
      }
    }
  }

  // Asks for where Survey's lookup of each of the episode's filtered codes
  // starts, before any is looked up: in a large table each is a wait on the
  // memory, and asked for together they overlap.
  void PrefetchCodes() const {
    for (size_t f = 0; f < plan_.listFields.size(); ++f) {
      const TextList* codes = ListField(f);
      if (codes == nullptr) continue;
      for (const std::string& code : *codes) plan_.listCodes[f].Prefetch(code);
    }
    for (size_t f = 0; f < plan_.textFields.size(); ++f) {
      const std::string* code = TextField(f);
      if (code != nullptr) plan_.textCodes[f].Prefetch(*code);
    }
  }

  // Whether the anchored entries of a list field reach no more work: an
  // anchor field is there naming another field.
  bool AnchorStopped(uint32_t listField) const {
    const std::string* anchor = episode_.FindField(FieldName::GateTriggerField);
    return anchor != nullptr && *anchor != plan_.listFields[listField];
  }
  bool GateKnown(uint32_t memo) const { return known_[memo / 64] >> (memo % 64) & 1; }

  // Inlined into each walk, as Holds is.
  [[gnu::always_inline]] bool GateHolds(const WalkPlan::Group& group) {
    if (group.memo == kNoMemo) return Holds(group.gate);
    const size_t word = group.memo / 64;
    const uint64_t bit = uint64_t{1} << (group.memo % 64);
    if (known_[word] & bit) return held_[word] & bit;
    const size_t errors = episode_.errors.size();
    const size_t textFields = episode_.fields.size();
    const size_t listFields = episode_.listFields.size();
    const bool held = Holds(group.gate);
    if (episode_.errors.size() == errors && episode_.fields.size() == textFields &&
        episode_.listFields.size() == listFields) {
      known_[word] |= bit;
      if (held) held_[word] |= bit;
      ++gatesKnown_;
    }
    return held;
  }
  // What changes when a source stops: the gates whose result is remembered,
  // and the text fields (an anchor field is only ever created, never changed).
  uint32_t GatesKnown() const { return gatesKnown_; }
  size_t TextFieldCount() const { return episode_.fields.size(); }

  bool QuickFails(const WalkPlan::Entry& entry) const {
    if (entry.quickFilter == kNoFilter || Marked(entry.quickFilter)) return false;
    if (entry.quickOrFilter != kNoFilter && Marked(entry.quickOrFilter)) return false;
    return (textPresent_ & entry.quickText) == entry.quickText &&
           (listPresent_ & entry.quickList) == entry.quickList;
  }

  // Inlined into each walk: it runs for every gate and entry visited.
  [[gnu::always_inline]] bool Holds(const WalkPlan::Rule& rule) {
    if (rule.rule == nullptr) return false;
    const WalkPlan::Check* check = plan_.checks.data() + rule.firstCheck;
    for (uint32_t i = 0; i < rule.checks; ++i, ++check) {
      switch (check->kind) {
        case CheckKind::Holds:
          break;
        case CheckKind::Exact:
          if (!TextPresent(check->textField)) return EvaluateFrom(rule, i);
          if (!Marked(check->filter)) return false;
          break;
        case CheckKind::WholeList: {
          const Outcome field = Window(check->filter, check->sizeField, check->windowEnd);
          const Outcome old = Window(check->orFilter, check->orSizeField, check->windowEnd);
          if (field == Outcome::Holds || old == Outcome::Holds) break;
          if (field == Outcome::Fails && old == Outcome::Fails) return false;
          return EvaluateFrom(rule, i);
        }
        case CheckKind::Necessary:
          if (check->textField != kNoField && !TextPresent(check->textField)) {
            return EvaluateFrom(rule, i);
          }
          if (check->listField != kNoField && !ListPresent(check->listField)) {
            return EvaluateFrom(rule, i);
          }
          if (!Marked(check->filter) &&
              (check->orFilter == kNoFilter || !Marked(check->orFilter))) {
            return false;
          }
          return EvaluateFrom(rule, i);
        case CheckKind::NeedsList: {
          if (!ListPresent(check->listField)) return false;
          // An anchor field already there that names another field: the
          // clause fails and creates nothing.
          const std::string* anchor = episode_.FindField(FieldName::GateTriggerField);
          if (anchor != nullptr && *anchor != rule.rule->clauses[i].dataItem) return false;
          return EvaluateFrom(rule, i);
        }
      }
    }
    return rule.settled || EvaluateFrom(rule, rule.checks);
  }

  // Marks a code's filters [first, last): marked(filter, wordWasClear) at
  // each filter's first mark. isFirst: the code is its list field's first.
  template <typename Marked>
  void Mark(const uint32_t* first, const uint32_t* last, Marked& marked, bool isFirst) {
    for (const uint32_t* filter = first; filter != last; ++filter) {
      uint64_t& word = marked_[*filter / 64];
      const uint64_t bit = uint64_t{1} << (*filter % 64);
      if (isFirst) firstMarked_[*filter / 64] |= bit;
      if (word & bit) continue;
      marked(*filter, word == 0);
      word |= bit;
    }
  }

  bool ListPresent(uint32_t field) const { return listPresent_ >> field & 1; }

  const WalkPlan& plan_;

 private:
  bool EvaluateFrom(const WalkPlan::Rule& rule, uint32_t clause) {
    return lookup_.EvaluateFrom(episode_, *rule.rule, clause, &fields_);
  }
  // The episode's filtered list field f, or text field f; nullptr when it
  // lacks it. Inlined into each survey, which asks for every field.
  [[gnu::always_inline]] const TextList* ListField(size_t f) const {
    const int name = plan_.listFieldNames[f];
    return name >= 0 ? episode_.FindListField(FieldName(name))
                     : episode_.FindListField(plan_.listFields[f]);
  }
  [[gnu::always_inline]] const std::string* TextField(size_t f) const {
    const int name = plan_.textFieldNames[f];
    return name >= 0 ? episode_.FindField(FieldName(name))
                     : episode_.FindField(plan_.textFields[f]);
  }
  bool TextPresent(uint32_t field) const { return textPresent_ >> field & 1; }
  bool Marked(uint32_t filter) const { return marked_[filter / 64] >> (filter % 64) & 1; }

  bool FirstMarked(uint32_t filter) const { return firstMarked_[filter / 64] >> (filter % 64) & 1; }

  enum class Outcome { Holds, Fails, Unknown };
  // A WholeList clause's window over one of its fields.
  Outcome Window(uint32_t filter, uint32_t field, int32_t end) const {
    if (filter == kNoFilter || !Marked(filter)) return Outcome::Fails;
    if (static_cast<int64_t>(listSizes_[field]) <= end) return Outcome::Holds;
    if (end == 1) return FirstMarked(filter) ? Outcome::Holds : Outcome::Fails;
    return Outcome::Unknown;
  }

  EpisodeRecord& episode_;
  const CodeToGroupLookup& lookup_;
  FieldLookupCache& fields_;
  uint64_t textPresent_ = 0;         // bit f: the episode has textFields[f]
  uint64_t listPresent_ = 0;         // bit f: the episode has listFields[f]
  size_t listSizes_[kPresenceBits];  // the codes of each list field the episode has
  uint64_t* marked_ = nullptr;       // filterCount bits, set by Survey
  uint64_t* firstMarked_ = nullptr;
  uint32_t gatesKnown_ = 0;
  uint64_t known_[kMemoWords];  // the first memoCount bits are set up
  uint64_t held_[kMemoWords];
};

// A walk of a table of any size: the entries and groups to visit as sorted
// lists of numbers, in the thread's scratch.
class ListWalk : WalkState {
 public:
  ListWalk(const WalkPlan& plan, EpisodeRecord& episode, const CodeToGroupLookup& lookup,
           FieldLookupCache& fields)
      : WalkState(plan, episode, lookup, fields), scratch_((plan.filterCount + 63) / 64) {
    // In a large table each code waits on memory three times in turn: for
    // its slot in the code index, for its filters, and for the lists of
    // entries they reach. Taken a stage at a time over all the episode's
    // codes, the waits of one stage overlap; the order in which the entries
    // are gathered does not matter, as they are put in order below.
    PrefetchCodes();
    WalkScratch& scratch = *scratch_.operator->();
    std::vector<FoundCode>& found = scratch.found;
    found.clear();
    Survey(
        scratch.marks.data(), scratch.firstMarks.data(),
        [&found](const CodeFilters& codes, size_t, bool, std::string_view code, bool isFirst) {
          const auto [first, last] = codes.Find(code);
          if (first == last) return;
          __builtin_prefetch(first);
          found.push_back({first, last, isFirst});
        },
        [this, &scratch](size_t f) { Add(scratch.entries, plan_.missingListEntries, f); },
        [this, &scratch](size_t f) {
          Add(scratch.entries, plan_.missingTextEntries, f);
          Add(scratch.groups, plan_.missingTextGroups, f);
        });
    std::vector<uint32_t>& reaching = scratch.reaching;
    reaching.clear();
    auto marked = [this, &scratch, &reaching](uint32_t filter, bool wordWasClear) {
      if (wordWasClear) scratch.markedWords.push_back(filter / 64);
      reaching.push_back(filter);
      plan_.filterEntries.Prefetch(filter);
    };
    for (const FoundCode& code : found) Mark(code.first, code.last, marked, code.isFirst);
    for (uint32_t filter : reaching) __builtin_prefetch(plan_.filterEntries.begin(filter));
    for (uint32_t filter : reaching) Add(scratch.entries, plan_.filterEntries, filter);
    SortedUnion(scratch.entries, plan.alwaysEntries, plan.entries.size());
    SortedUnion(scratch.groups, plan.alwaysGroups, plan.groups.size());
  }

  // Calls visit(winning entry) for every order key that has one, in walk
  // order.
  template <typename Visit>
  void Walk(Visit&& visit) {
    // The sources that reach entries or groups while the walk goes on:
    // anchored entries' list fields, and gates not settled by their checks.
    std::vector<WalkSource>& entrySources = scratch_->entrySources;
    std::vector<WalkSource>& groupSources = scratch_->groupSources;
    for (uint32_t f = 0; f < plan_.listFields.size(); ++f) {
      if (ListPresent(f) && !plan_.anchorEntries.empty(f)) {
        entrySources.push_back(
            {plan_.anchorEntries.begin(f), plan_.anchorEntries.end(f), f, kNoMemo});
      }
    }
    for (uint32_t memo : plan_.gateMemos) {
      groupSources.push_back(
          {plan_.gateGroups.begin(memo), plan_.gateGroups.end(memo), kNoField, memo});
    }
    const std::vector<uint32_t>& entries = scratch_->entries;
    const std::vector<uint32_t>& groups = scratch_->groups;
    const WalkPlan::Entry* const planEntries = plan_.entries.data();
    const uint32_t* const entryGroups = plan_.entryGroups.data();
    size_t nextEntry = 0;
    size_t nextGroup = 0;
    const uint32_t groupCount = static_cast<uint32_t>(plan_.groups.size());
    const uint32_t entryCount = static_cast<uint32_t>(plan_.entries.size());
    uint32_t firstGroup = 0;  // the groups before it are walked
    // The walk reads its entries far apart in a large table, and each read
    // would wait on memory: every step of nextEntry asks for the entry
    // kEntriesAhead places on, and for the checks and the table entry (its
    // service line, should it win) of the one kChecksAhead places on, whose
    // plan entry was asked for earlier and so is there.
    const uint32_t* const reached = entries.data();
    const size_t reachedCount = entries.size();
    for (size_t i = 0; i < kEntriesAhead && i < reachedCount; ++i) {
      __builtin_prefetch(planEntries + reached[i]);
    }
    const WalkPlan::Check* const checks = plan_.checks.data();
    auto step = [reached, reachedCount, planEntries, checks](size_t& next) {
      ++next;
      if (next + kEntriesAhead - 1 < reachedCount) {
        __builtin_prefetch(planEntries + reached[next + kEntriesAhead - 1]);
        const WalkPlan::Entry& soon = planEntries[reached[next + kChecksAhead - 1]];
        __builtin_prefetch(checks + soon.rule.firstCheck);
        __builtin_prefetch(soon.entry);
      }
    };
    for (;;) {
      // The entries before firstEntry are those of the groups walked: a
      // group's entries follow the last group's, so an entry is passed
      // over by its number, without reading it.
      const uint32_t firstEntry =
          firstGroup < groupCount ? plan_.groups[firstGroup].firstEntry : entryCount;
      // The first group that something reaches.
      uint32_t g = UINT32_MAX;
      while (nextEntry < entries.size() && entries[nextEntry] < firstEntry) step(nextEntry);
      if (nextEntry < entries.size()) g = planEntries[entries[nextEntry]].group;
      while (nextGroup < groups.size() && groups[nextGroup] < firstGroup) ++nextGroup;
      if (nextGroup < groups.size()) g = std::min(g, groups[nextGroup]);
      for (size_t i = 0; i < entrySources.size();) {
        WalkSource& source = entrySources[i];
        while (source.next != source.end && *source.next < firstEntry) ++source.next;
        if (source.next == source.end || Stopped(source)) {
          source = entrySources.back();
          entrySources.pop_back();
          continue;
        }
        g = std::min(g, entryGroups[*source.next]);
        ++i;
      }
      for (size_t i = 0; i < groupSources.size();) {
        WalkSource& source = groupSources[i];
        while (source.next != source.end && *source.next < firstGroup) ++source.next;
        if (source.next == source.end || Stopped(source)) {
          source = groupSources.back();
          groupSources.pop_back();
          continue;
        }
        g = std::min(g, *source.next);
        ++i;
      }
      if (g == UINT32_MAX) break;
      firstGroup = g + 1;
      const WalkPlan::Group& group = plan_.groups[g];
      if (!GateHolds(group)) continue;
      // The group's entries that something reaches, in order, until one
      // holds; every source is at this group or a later one.
      const uint32_t end = group.firstEntry + group.entries;
      for (;;) {
        uint32_t e = nextEntry < entries.size() && entries[nextEntry] < end ? entries[nextEntry]
                                                                            : UINT32_MAX;
        for (const WalkSource& source : entrySources) {
          if (source.next != source.end && *source.next < end) e = std::min(e, *source.next);
        }
        if (e == UINT32_MAX) break;
        if (nextEntry < entries.size() && entries[nextEntry] == e) step(nextEntry);
        for (WalkSource& source : entrySources) {
          if (source.next != source.end && *source.next == e) ++source.next;
        }
        const WalkPlan::Entry& entry = planEntries[e];
        if (QuickFails(entry)) continue;
        if (Holds(entry.rule)) {
          visit(entry.entry);
          firstGroup = group.keyEnd;  // the key's later groups are passed over
          break;
        }
      }
    }
  }

 private:
  // Whether a source reaches no more work in this walk.
  bool Stopped(const WalkSource& source) const {
    if (source.listField == kNoField) return GateKnown(source.memo);
    return AnchorStopped(source.listField);
  }

  static void Add(std::vector<uint32_t>& to, const IdLists& lists, size_t list) {
    to.insert(to.end(), lists.begin(list), lists.end(list));
  }
  // `numbers` sorted, without repeats, and with those of `always`.
  // Numbers below `limit` come close together (a group's entries, a key's
  // groups), so more than a few are put in order as bits: the words they
  // touch are sorted, not the numbers.
  static constexpr size_t kFewNumbers = 24;
  void SortedUnion(std::vector<uint32_t>& numbers, const std::vector<uint32_t>& always,
                   size_t limit) {
    numbers.insert(numbers.end(), always.begin(), always.end());
    if (numbers.size() <= kFewNumbers) {
      std::sort(numbers.begin(), numbers.end());
      numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
      return;
    }
    std::vector<uint64_t>& bits = scratch_->bits;
    std::vector<uint32_t>& words = scratch_->bitWords;
    if (bits.size() < (limit + 63) / 64) bits.resize((limit + 63) / 64, 0);
    // Room for a word per number, made before any bit is set, so that
    // nothing below allocates and the bits end clear; the numbers come back
    // in their own room, as there are no more of them than before.
    if (words.size() < numbers.size()) words.resize(numbers.size());
    uint32_t* const firstWord = words.data();
    uint32_t* lastWord = firstWord;
    for (uint32_t number : numbers) {
      uint64_t& word = bits[number / 64];
      if (word == 0) *lastWord++ = number / 64;
      word |= uint64_t{1} << (number % 64);
    }
    std::sort(firstWord, lastWord);
    uint32_t* out = numbers.data();
    for (const uint32_t* w = firstWord; w != lastWord; ++w) {
      for (uint64_t word = bits[*w]; word != 0; word &= word - 1) {
        *out++ = *w * 64 + static_cast<uint32_t>(__builtin_ctzll(word));
      }
      bits[*w] = 0;
    }
    numbers.resize(static_cast<size_t>(out - numbers.data()));
  }

  ScratchLease scratch_;
};

// A walk of a small table (kWords words per set, WalkPlan::setWords):
// the entries and groups to visit as bit sets on the stack, in the same
// order as a ListWalk visits them.
template <uint32_t kWords>
class SetWalk : WalkState {
 public:
  SetWalk(const WalkPlan& plan, EpisodeRecord& episode, const CodeToGroupLookup& lookup,
          FieldLookupCache& fields)
      : WalkState(plan, episode, lookup, fields) {
    for (uint32_t w = 0; w < kWords; ++w) {
      marks_[w] = 0;
      firstMarks_[w] = 0;
      entries_[w] = plan.alwaysEntrySet[w];
      groups_[w] = plan.alwaysGroupSet[w];
    }
    // A code's filters and the entries they reach come as sets of their own.
    Survey(
        marks_, firstMarks_,
        [this](const CodeFilters& codes, size_t f, bool isText, std::string_view code,
               bool isFirst) {
          const uint64_t* marks;
          const uint64_t* reach;
          if constexpr (kWords <= 2) {
            const CodeFilters::CodeSets* sets = codes.FindSets(code);
            if (sets == nullptr) return;
            marks = sets->marks;
            reach = sets->reach;
          } else {
            const uint32_t number = codes.Number(code);
            if (number == CodeFilters::kNoCode) return;
            marks =
                (isText ? plan_.textCodeSets : plan_.listCodeSets)[f].data() + number * 2 * kWords;
            reach = marks + kWords;
          }
          for (uint32_t w = 0; w < kWords; ++w) {
            marks_[w] |= marks[w];
            if (isFirst) firstMarks_[w] |= marks[w];
            entries_[w] |= reach[w];
          }
        },
        [this](size_t f) { Include(entries_, plan_.missingListEntrySets, f); },
        [this](size_t f) {
          Include(entries_, plan_.missingTextEntrySets, f);
          Include(groups_, plan_.missingTextGroupSets, f);
        });
  }

  // As ListWalk::Walk.
  template <typename Visit>
  void Walk(Visit&& visit) {
    // The list fields whose anchored entries, and the gates (memo bits of
    // gateMemos) whose groups, are still reached: each dropped once it
    // stops, so the entries and groups they reach are gathered again only
    // when a source may have stopped.
    uint64_t anchors = 0;
    for (uint32_t f = 0; f < plan_.listFields.size(); ++f) {
      if (ListPresent(f) && !plan_.anchorEntries.empty(f)) anchors |= uint64_t{1} << f;
    }
    const std::vector<uint32_t>& gateMemos = plan_.gateMemos;
    uint32_t openGates = static_cast<uint32_t>(gateMemos.size());  // gates[0, openGates) are open
    uint32_t gates[64 * kWords];
    for (uint32_t i = 0; i < openGates; ++i) gates[i] = gateMemos[i];
    const WalkPlan::Entry* const planEntries = plan_.entries.data();
    const uint32_t groupCount = static_cast<uint32_t>(plan_.groups.size());
    uint64_t entries[kWords] = {};
    uint64_t groups[kWords] = {};
    uint32_t gatesKnown = UINT32_MAX;  // when the sources were last gathered
    size_t textFields = 0;
    uint32_t firstGroup = 0;  // the groups before it are walked
    while (firstGroup < groupCount) {
      if (GatesKnown() != gatesKnown || TextFieldCount() != textFields) {
        gatesKnown = GatesKnown();
        textFields = TextFieldCount();
        for (uint32_t w = 0; w < kWords; ++w) {
          entries[w] = entries_[w];
          groups[w] = groups_[w];
        }
        for (uint64_t open = anchors; open != 0; open &= open - 1) {
          const uint32_t f = static_cast<uint32_t>(__builtin_ctzll(open));
          if (AnchorStopped(f)) {
            anchors &= ~(uint64_t{1} << f);
          } else {
            Include(entries, plan_.anchorEntrySets, f);
          }
        }
        for (uint32_t i = 0; i < openGates;) {
          if (GateKnown(gates[i])) {
            gates[i] = gates[--openGates];
            continue;
          }
          Include(groups, plan_.gateGroupSets, gates[i]);
          ++i;
        }
      }
      // The first group that something reaches.
      uint32_t g = First(groups, firstGroup);
      const uint32_t e = First(entries, plan_.groups[firstGroup].firstEntry);
      if (e != UINT32_MAX) g = std::min(g, planEntries[e].group);
      if (g == UINT32_MAX) break;
      firstGroup = g + 1;
      const WalkPlan::Group& group = plan_.groups[g];
      if (!GateHolds(group)) continue;
      // The group's entries that something reaches, in order, until one holds.
      const uint32_t end = group.firstEntry + group.entries;
      for (uint32_t next = First(entries, group.firstEntry); next < end;
           next = First(entries, next + 1)) {
        const WalkPlan::Entry& entry = planEntries[next];
        if (QuickFails(entry)) continue;
        if (Holds(entry.rule)) {
          visit(entry.entry);
          firstGroup = group.keyEnd;  // the key's later groups are passed over
          break;
        }
      }
    }
  }

 private:
  // set |= sets' set number i.
  static void Include(uint64_t* set, const std::vector<uint64_t>& sets, size_t i) {
    const uint64_t* from = sets.data() + kWords * i;
    for (uint32_t w = 0; w < kWords; ++w) set[w] |= from[w];
  }
  // The first number in the set at or after from; UINT32_MAX when none.
  static uint32_t First(const uint64_t* set, uint32_t from) {
    uint32_t w = from / 64;
    if (w >= kWords) return UINT32_MAX;
    uint64_t word = set[w] & (~uint64_t{0} << (from % 64));
    while (word == 0) {
      if (++w == kWords) return UINT32_MAX;
      word = set[w];
    }
    return w * 64 + static_cast<uint32_t>(__builtin_ctzll(word));
  }

  uint64_t marks_[kWords];
  uint64_t firstMarks_[kWords];
  uint64_t entries_[kWords];  // reached by the episode's codes and missing fields
  uint64_t groups_[kWords];
};

}  // namespace

bool ServiceLineIdentifier::Bind(std::string_view modeName, const CodeToGroupLookup& lookup,
                                 const ReferenceData& referenceData, Reach reach) {
  lookup_ = &lookup;
  table_ = referenceData.FindIdentificationTable(modeName, kVariant);
  plan_ = table_ != nullptr ? PlanWalk(*table_, reach) : nullptr;
  return table_ != nullptr;
}

bool ServiceLineIdentifier::Identify(EpisodeRecord& episode, RuleObserver* observer) const {
  if (lookup_ == nullptr || table_ == nullptr) return false;
  // Created only when the first code is appended: until then the rules see
  // "ServiceLine" as the request left it. Record entries never move, so the
  // pointer stays valid while rules add fields.
  TextList* serviceLines = nullptr;
  auto append = [&episode, &serviceLines](const std::string& serviceLine) {
    if (serviceLines == nullptr) {
      serviceLines = &episode.GetOrCreateListField(FieldName::ServiceLine);
      // Room for a few codes saves the first regrowths.
      if (serviceLines->capacity() < 4) serviceLines->reserve(4);
    }
    serviceLines->push_back(serviceLine);
  };
  FieldLookupCache fields(episode);

  // An observer sees every evaluation, so it gets the walk without a plan.
  if (observer == nullptr && plan_ != nullptr && plan_->table == table_) {
    auto visit = [&append](const GroupEntry* winner) { append(winner->serviceLine); };
    switch (plan_->setWords) {
      case 1:
        SetWalk<1>(*plan_, episode, *lookup_, fields).Walk(visit);
        break;
      case 2:
        SetWalk<2>(*plan_, episode, *lookup_, fields).Walk(visit);
        break;
      case 3:
        SetWalk<3>(*plan_, episode, *lookup_, fields).Walk(visit);
        break;
      case 4:
        SetWalk<4>(*plan_, episode, *lookup_, fields).Walk(visit);
        break;
      default:
        ListWalk(*plan_, episode, *lookup_, fields).Walk(visit);
        break;
    }
  } else {
    for (const auto& [key, groups] : *table_) {
      if (observer != nullptr) observer->OnOrderKey(key);
      const GroupEntry* winner = nullptr;
      // Gates and rules are evaluated afresh at every occurrence, each
      // evaluation reporting its own errors.
      for (const RuleGroup& group : groups) {
        const bool gateHeld = lookup_->Evaluate(episode, group.gate, observer, &fields);
        if (observer != nullptr) observer->OnGate(group, gateHeld);
        if (!gateHeld) continue;
        for (const GroupEntry& entry : group.entries) {
          const bool entryHeld = lookup_->Evaluate(episode, entry.rule, observer, &fields);
          if (observer != nullptr) observer->OnEntry(entry, entryHeld);
          if (entryHeld) {
            winner = &entry;
            break;
          }
        }
        if (winner != nullptr) break;
      }
      if (winner != nullptr) append(winner->serviceLine);
      if (observer != nullptr) observer->OnKeyResult(key, winner);
    }
  }
  if (serviceLines == nullptr) serviceLines = &episode.GetOrCreateListField(FieldName::ServiceLine);
  return !serviceLines->empty();
}

}  // namespace zeb
