// The plan of the identification walk: the table as ServiceLineIdentifier::
// Bind saw it, flattened in walk order, with what lets Identify pass over
// work (why it may: rules/walk.md). Made once, when the identifier is bound
// (cold), then only read by the planned walks (planned_walks.cc), from any
// thread; the store's tables and lists do not change while an identifier is
// bound to them. Used within rules/ only.
#ifndef ZEB_RULES_WALK_PLAN_H_
#define ZEB_RULES_WALK_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "refdata/identification_table.h"
#include "rules/code_filters.h"
#include "rules/id_lists.h"
#include "rules/service_line_identifier.h"

namespace zeb {
namespace walk {

constexpr uint32_t kNoFilter = UINT32_MAX;
constexpr uint32_t kNoMemo = UINT32_MAX;
constexpr uint32_t kNoField = UINT32_MAX;
// Gates whose result one walk remembers, one bit each, on the walk's stack.
constexpr uint32_t kMemoWords = 16;
constexpr uint32_t kMemoCount = kMemoWords * 64;
// Fields of each kind whose presence one walk notes, one bit each.
constexpr uint32_t kPresenceBits = 64;
// A table whose entries, groups and filters each number at most
// 64 * kMaxSetWords is walked by bit sets (a set is then a few words, and
// a walk needs no scratch beyond its stack); Identify has a walk for each
// number of words.
constexpr uint32_t kMaxSetWords = 4;

}  // namespace walk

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
  std::vector<std::string> listFields;       // the filtered list fields
  std::vector<int> listFieldNames;           // per list field: its FieldName number, or -1
  std::vector<walk::CodeFilters> listCodes;  // per list field
  std::vector<std::string> textFields;       // the filtered text fields ("DGVP" among them)
  std::vector<int> textFieldNames;           // per text field: its FieldName number, or -1
  std::vector<walk::CodeFilters> textCodes;  // per text field

  // Which entries and groups each source reaches (see walk.md).
  walk::IdLists filterEntries;          // per filter
  walk::IdLists missingTextEntries;     // per text field
  walk::IdLists missingTextGroups;      // per text field
  walk::IdLists missingListEntries;     // per list field
  walk::IdLists anchorEntries;          // per list field
  walk::IdLists gateGroups;             // per memo bit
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

namespace walk {

using WalkPlan = ServiceLineIdentifier::WalkPlan;
using CheckKind = WalkPlan::CheckKind;

// The plan of the walk of `table`: with Reach::BySize also as bit sets when
// the table is small enough (WalkPlan::setWords), otherwise as lists alone.
// REQUIRES: the table and the lists and rules it names outlive the plan.
std::shared_ptr<const WalkPlan> PlanWalk(const IdentificationTable& table,
                                         ServiceLineIdentifier::Reach reach);

}  // namespace walk
}  // namespace zeb

#endif  // ZEB_RULES_WALK_PLAN_H_
