#include "rules/service_line_identifier.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "refdata/reference_data.h"
#include "refdata/text_index.h"
#include "rules/code_to_group_lookup.h"
#include "rules/field_lookup_cache.h"

namespace zeb {
namespace {

constexpr std::string_view kServiceLine = "ServiceLine";
constexpr std::string_view kDefaultVariant = "Default";
constexpr std::string_view kDgvp = "DGVP";

// Filter numbers for the codes an episode holds, on the walk's stack.
constexpr uint32_t kFilterWords = 64;
constexpr uint32_t kFilterCount = kFilterWords * 64;
constexpr uint32_t kNoFilter = UINT32_MAX;
constexpr uint32_t kNoMemo = UINT32_MAX;
constexpr uint32_t kMemoCount = 64;  // gates whose result is remembered, one bit each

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
// filter) pairs, Count then Add, with Seal between; then only read.
class CodeFilters {
 public:
  void Count(std::string_view code) {
    const Entry* found = index_.Find(code);
    if (found == nullptr) {
      entries_.push_back({std::string(code), 0, 0});
      found = &entries_.back();
      index_.Insert(found);
    }
    ++const_cast<Entry*>(found)->count;
  }
  void Seal() {
    uint32_t next = 0;
    for (Entry& entry : entries_) {
      entry.first = next;
      next += entry.count;
      entry.count = 0;
    }
    filters_.resize(next);
  }
  // REQUIRES: the pair was counted before Seal.
  void Add(std::string_view code, uint32_t filter) {
    Entry* entry = const_cast<Entry*>(index_.Find(code));
    filters_[entry->first + entry->count++] = filter;
  }

  // The filters of a code; empty for a code no filtered list holds.
  std::pair<const uint32_t*, const uint32_t*> Find(std::string_view code) const {
    const Entry* entry = index_.Find(code);
    if (entry == nullptr) return {nullptr, nullptr};
    const uint32_t* first = filters_.data() + entry->first;
    return {first, first + entry->count};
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

  std::deque<Entry> entries_;
  std::vector<uint32_t> filters_;
  TextIndex<Entry, CodeOf> index_;  // over entries_
};

}  // namespace

// The table as Bind saw it, in walk order, with what lets Identify pass
// over work.
//
// A filter is a pair (field, list) tested by the first clause of some entry
// rules: "DataItemInList" on a list field, or "DGVPInList" (the field
// "DGVP"). Such a clause fails, without any effect, unless some code of the
// field is in the list ("DGVPInList" reports a missing "DGVP", so it is
// filtered only when the episode has one). Identify marks the filters whose
// list holds a code of the episode; an entry whose filter is unmarked fails.
//
// A gate that does not read "ServiceLine" and whose evaluation left the
// episode as it was read only what no later step of the walk changes:
// evaluated again, it would give the same result, again without effect.
struct ServiceLineIdentifier::WalkPlan {
  struct Key {
    size_t firstGroup;
    size_t groups;
  };
  struct Group {
    const RuleDefinition* gate;
    uint32_t memo;  // bit of the gate's remembered result, or kNoMemo
    size_t firstEntry;
    size_t entries;
  };
  struct Entry {
    const RuleDefinition* rule;
    uint32_t filter;  // or kNoFilter: always evaluated
  };
  struct Filter {
    const ValueList* list;  // may be null: the clause never holds
    size_t listSize;        // as Bind saw it; lists only grow
    bool dgvp;
  };

  const IdentificationTable* table = nullptr;
  std::vector<Key> keys;
  std::vector<Group> groups;
  std::vector<Entry> entries;
  std::vector<Filter> filters;
  std::vector<std::string> listFields;  // the filtered list fields
  std::vector<CodeFilters> codes;       // per list field
  CodeFilters dgvpCodes;                // for "DGVP"
};

namespace {

using WalkPlan = ServiceLineIdentifier::WalkPlan;

class PlanBuilder {
 public:
  explicit PlanBuilder(WalkPlan& plan) : plan_(plan) {}

  uint32_t GateMemo(const RuleDefinition* gate) {
    if (gate == nullptr || ReadsServiceLine(*gate)) return kNoMemo;
    auto [it, added] = memos_.emplace(gate, static_cast<uint32_t>(memos_.size()));
    if (added && it->second >= kMemoCount) it->second = kNoMemo;
    return it->second;
  }

  uint32_t EntryFilter(const RuleDefinition* rule) {
    if (rule == nullptr || rule->clauses.empty()) return kNoFilter;
    const RuleClause& first = rule->clauses.front();
    if (first.kind == RuleKind::DGVPInList) return FilterFor(kNoField, first.list);
    if (first.kind == RuleKind::DataItemInList && first.dataItemType == FieldType::TextList &&
        first.dataItem != kServiceLine) {
      auto [it, added] =
          fields_.emplace(first.dataItem, static_cast<uint32_t>(plan_.listFields.size()));
      if (added) plan_.listFields.push_back(first.dataItem);
      return FilterFor(it->second, first.list);
    }
    return kNoFilter;
  }

  // Once the walk is planned: which filters each code marks.
  void IndexCodes() {
    plan_.codes.resize(plan_.listFields.size());
    auto codesOf = [this](size_t filter) -> CodeFilters& {
      return filterFields_[filter] == kNoField ? plan_.dgvpCodes
                                               : plan_.codes[filterFields_[filter]];
    };
    for (size_t filter = 0; filter < plan_.filters.size(); ++filter) {
      if (const ValueList* list = plan_.filters[filter].list) {
        for (const auto& [code, value] : list->values()) codesOf(filter).Count(code);
      }
    }
    plan_.dgvpCodes.Seal();
    for (CodeFilters& codes : plan_.codes) codes.Seal();
    for (size_t filter = 0; filter < plan_.filters.size(); ++filter) {
      if (const ValueList* list = plan_.filters[filter].list) {
        for (const auto& [code, value] : list->values()) {
          codesOf(filter).Add(code, static_cast<uint32_t>(filter));
        }
      }
    }
  }

 private:
  static constexpr uint32_t kNoField = UINT32_MAX;  // "DGVP"

  uint32_t FilterFor(uint32_t field, const ValueList* list) {
    auto [it, added] =
        filters_.emplace(std::make_pair(field, list), static_cast<uint32_t>(plan_.filters.size()));
    const uint32_t filter = it->second;
    // Past the walk's room for filters, entries are evaluated in full.
    if (filter >= kFilterCount) return kNoFilter;
    if (!added) return filter;
    plan_.filters.push_back({list, list ? list->size() : 0, field == kNoField});
    filterFields_.push_back(field);
    return filter;
  }

  WalkPlan& plan_;
  std::map<const RuleDefinition*, uint32_t> memos_;
  std::map<std::string, uint32_t, std::less<>> fields_;
  std::map<std::pair<uint32_t, const ValueList*>, uint32_t> filters_;
  std::vector<uint32_t> filterFields_;  // per filter: its list field, or kNoField
};

std::shared_ptr<const WalkPlan> PlanWalk(const IdentificationTable& table) {
  auto plan = std::make_shared<WalkPlan>();
  plan->table = &table;
  PlanBuilder builder(*plan);
  for (const auto& [key, groups] : table) {
    plan->keys.push_back({plan->groups.size(), groups.size()});
    for (const RuleGroup& group : groups) {
      plan->groups.push_back(
          {group.gate, builder.GateMemo(group.gate), plan->entries.size(), group.entries.size()});
      for (const GroupEntry& entry : group.entries) {
        plan->entries.push_back({entry.rule, builder.EntryFilter(entry.rule)});
      }
    }
  }
  builder.IndexCodes();
  return plan;
}

// One walk's view of the plan: the filters the episode's codes mark, and
// the gate results remembered so far.
class PlannedWalk {
 public:
  PlannedWalk(const WalkPlan& plan, const EpisodeRecord& episode) : plan_(plan) {
    const size_t words = (plan.filters.size() + 63) / 64;
    for (size_t i = 0; i < words && i < kFilterWords; ++i) marked_[i] = 0;
    for (size_t f = 0; f < plan.listFields.size(); ++f) {
      if (const TextList* codes = episode.FindListField(plan.listFields[f])) {
        for (const std::string& code : *codes) Mark(plan.codes[f], code);
      }
    }
    if (const std::string* dgvp = episode.FindField(kDgvp)) {
      hasDgvp_ = true;
      Mark(plan.dgvpCodes, *dgvp);
    }
  }

  // The planned key, or null when the table no longer looks as planned.
  const WalkPlan::Key* NextKey(size_t groups) {
    const size_t at = nextKey_++;
    if (at >= plan_.keys.size() || plan_.keys[at].groups != groups) return nullptr;
    return &plan_.keys[at];
  }
  const WalkPlan::Group* GroupOf(const WalkPlan::Key* key, size_t index,
                                 const RuleGroup& group) const {
    if (key == nullptr) return nullptr;
    const WalkPlan::Group& planned = plan_.groups[key->firstGroup + index];
    if (planned.gate != group.gate || planned.entries != group.entries.size()) return nullptr;
    return &planned;
  }

  // True when the entry's rule fails for want of codes; false when it must
  // be evaluated.
  bool CannotHold(const WalkPlan::Group* group, size_t index, const GroupEntry& entry) const {
    if (group == nullptr) return false;
    const WalkPlan::Entry& planned = plan_.entries[group->firstEntry + index];
    if (planned.rule != entry.rule || planned.filter == kNoFilter) return false;
    const WalkPlan::Filter& filter = plan_.filters[planned.filter];
    if (filter.dgvp && !hasDgvp_) return false;
    if (filter.list != nullptr && filter.list->size() != filter.listSize) return false;
    return !(marked_[planned.filter / 64] >> (planned.filter % 64) & 1);
  }

  // The gate's remembered result, if any. REQUIRES: group->memo != kNoMemo.
  bool Remembered(const WalkPlan::Group* group, bool* held) const {
    if (!(known_ >> group->memo & 1)) return false;
    *held = held_ >> group->memo & 1;
    return true;
  }
  // REQUIRES: group->memo != kNoMemo.
  void Remember(const WalkPlan::Group* group, bool held) {
    known_ |= uint64_t{1} << group->memo;
    if (held) held_ |= uint64_t{1} << group->memo;
  }

 private:
  void Mark(const CodeFilters& codes, std::string_view code) {
    const auto [first, last] = codes.Find(code);
    for (const uint32_t* filter = first; filter != last; ++filter) {
      marked_[*filter / 64] |= uint64_t{1} << (*filter % 64);
    }
  }

  const WalkPlan& plan_;
  size_t nextKey_ = 0;
  bool hasDgvp_ = false;
  uint64_t known_ = 0;
  uint64_t held_ = 0;
  uint64_t marked_[kFilterWords];  // the first filters.size() bits are set up
};

}  // namespace

bool ServiceLineIdentifier::Bind(std::string_view modeName, const CodeToGroupLookup& lookup,
                                 const ReferenceData& referenceData) {
  this->lookup = &lookup;
  table = referenceData.FindIdentificationTable(modeName, kDefaultVariant);
  plan_ = table != nullptr ? PlanWalk(*table) : nullptr;
  return table != nullptr;
}

bool ServiceLineIdentifier::Identify(EpisodeRecord& episode, RuleObserver* observer) const {
  if (lookup == nullptr || table == nullptr) return false;
  // Created only when the first code is appended: until then the rules see
  // "ServiceLine" as the request left it. Record entries never move, so the
  // pointer stays valid while rules add fields.
  TextList* serviceLines = nullptr;
  FieldLookupCache fields(episode);
  // An observer sees every evaluation, so it gets the walk without a plan.
  const bool planned = observer == nullptr && plan_ != nullptr && plan_->table == table;
  std::optional<PlannedWalk> walk;
  if (planned) walk.emplace(*plan_, episode);

  for (const auto& [key, groups] : *table) {
    if (observer != nullptr) observer->OnOrderKey(key);
    const WalkPlan::Key* plannedKey = walk ? walk->NextKey(groups.size()) : nullptr;
    const GroupEntry* winner = nullptr;
    // Gates and rules are evaluated afresh at every occurrence, each
    // evaluation reporting its own errors (the plan passes over only what
    // would have had no effect).
    for (size_t g = 0; g < groups.size(); ++g) {
      const RuleGroup& group = groups[g];
      const WalkPlan::Group* plannedGroup = walk ? walk->GroupOf(plannedKey, g, group) : nullptr;
      bool gateHeld;
      if (plannedGroup == nullptr || plannedGroup->memo == kNoMemo) {
        gateHeld = lookup->Evaluate(episode, group.gate, observer, &fields);
      } else if (!walk->Remembered(plannedGroup, &gateHeld)) {
        const size_t errors = episode.errors.size();
        const size_t textFields = episode.fields.size();
        const size_t listFields = episode.listFields.size();
        gateHeld = lookup->Evaluate(episode, group.gate, observer, &fields);
        if (episode.errors.size() == errors && episode.fields.size() == textFields &&
            episode.listFields.size() == listFields) {
          walk->Remember(plannedGroup, gateHeld);
        }
      }
      if (observer != nullptr) observer->OnGate(group, gateHeld);
      if (!gateHeld) continue;
      for (size_t e = 0; e < group.entries.size(); ++e) {
        const GroupEntry& entry = group.entries[e];
        const bool entryHeld = !(walk && walk->CannotHold(plannedGroup, e, entry)) &&
                               lookup->Evaluate(episode, entry.rule, observer, &fields);
        if (observer != nullptr) observer->OnEntry(entry, entryHeld);
        if (entryHeld) {
          winner = &entry;
          break;
        }
      }
      if (winner != nullptr) break;
    }
    if (winner != nullptr) {
      if (serviceLines == nullptr) {
        serviceLines = &episode.GetOrCreateListField(kServiceLine);
        // Room for a few codes saves the first regrowths.
        if (serviceLines->capacity() < 4) serviceLines->reserve(4);
      }
      serviceLines->push_back(winner->serviceLine);
    }
    if (observer != nullptr) observer->OnKeyResult(key, winner);
  }
  if (serviceLines == nullptr) serviceLines = &episode.GetOrCreateListField(kServiceLine);
  return !serviceLines->empty();
}

}  // namespace zeb
