#include "rules/planned_walks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/field_lookup_cache.h"

namespace zeb::walk {
namespace {

// How far ahead of its walk a ListWalk asks for the entries it will read,
// and for their checks and table entries.
constexpr size_t kEntriesAhead = 16;
constexpr size_t kChecksAhead = 3;
static_assert(kChecksAhead < kEntriesAhead, "an entry is asked for before its checks");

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
  // anchor field is there naming another field. Inlined into each walk, as
  // QuickFails and Window are: the profiled build left them calls.
  [[gnu::always_inline]] bool AnchorStopped(uint32_t listField) const {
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
  // A walk's step at group g, the first group that something reaches: the
  // gate, and if it holds the group's entries that are reached, in order,
  // until one holds, which is visited. nextReached(from, end): the first
  // reached entry at or after `from` if it lies before `end`, otherwise a
  // number at or after `end`. planEntries: plan_.entries.data(), kept at
  // hand by the walk. Returns the group the walk goes on from: g + 1, or
  // once an entry held the next order key's first (the key's later groups
  // are passed over). Inlined into each walk, as Holds is.
  template <typename NextReached, typename Visit>
  [[gnu::always_inline]] uint32_t WalkGroup(uint32_t g, const WalkPlan::Entry* planEntries,
                                            NextReached& nextReached, Visit& visit) {
    const WalkPlan::Group& group = plan_.groups[g];
    if (!GateHolds(group)) return g + 1;
    const uint32_t end = group.firstEntry + group.entries;
    for (uint32_t from = group.firstEntry;;) {
      const uint32_t e = nextReached(from, end);
      if (e >= end) return g + 1;
      from = e + 1;
      const WalkPlan::Entry& entry = planEntries[e];
      if (QuickFails(entry)) continue;
      if (Holds(entry.rule)) {
        visit(entry.entry);
        return group.keyEnd;
      }
    }
  }
  // What changes when a source stops: the gates whose result is remembered,
  // and the text fields (an anchor field is only ever created, never changed).
  uint32_t GatesKnown() const { return gatesKnown_; }
  size_t TextFieldCount() const { return episode_.fields.size(); }

  // Whether the entry's quick check passes it over (see walk.md).
  [[gnu::always_inline]] bool QuickFails(const WalkPlan::Entry& entry) const {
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
  // A WholeList clause's window over one of its fields. Inlined, as Holds is.
  [[gnu::always_inline]] Outcome Window(uint32_t filter, uint32_t field, int32_t end) const {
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
      // Every source is at this group or a later one, and past the entries
      // already visited (where `from` is): the next entry that something
      // reaches is the least of theirs.
      auto nextReached = [&](uint32_t, uint32_t end) {
        uint32_t e = nextEntry < entries.size() ? entries[nextEntry] : UINT32_MAX;
        for (const WalkSource& source : entrySources) {
          if (source.next != source.end) e = std::min(e, *source.next);
        }
        if (e >= end) return e;
        if (nextEntry < entries.size() && entries[nextEntry] == e) step(nextEntry);
        for (WalkSource& source : entrySources) {
          if (source.next != source.end && *source.next == e) ++source.next;
        }
        return e;
      };
      firstGroup = WalkGroup(g, planEntries, nextReached, visit);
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
      auto nextReached = [&entries](uint32_t from, uint32_t) { return First(entries, from); };
      firstGroup = WalkGroup(g, planEntries, nextReached, visit);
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

// One walk of the plan for one episode, appending the service lines it
// identifies. A function of its own for each kind of walk, never inlined
// into IdentifyByPlan: the compiler limits how much a function may grow by
// inlining, and each walk, with all that it inlines, stays within its own
// limit rather than sharing one with the other walks.
template <typename Walk>
[[gnu::noinline]] void WalkBy(const WalkPlan& plan, EpisodeRecord& episode,
                              const CodeToGroupLookup& lookup, FieldLookupCache& fields,
                              ServiceLines& serviceLines) {
  auto visit = [&serviceLines](const GroupEntry* winner) {
    serviceLines.Append(winner->serviceLine);
  };
  Walk(plan, episode, lookup, fields).Walk(visit);
}

}  // namespace

bool IdentifyByPlan(const WalkPlan& plan, EpisodeRecord& episode, const CodeToGroupLookup& lookup) {
  ServiceLines serviceLines(episode);
  FieldLookupCache fields(episode);
  switch (plan.setWords) {
    case 1:
      WalkBy<SetWalk<1>>(plan, episode, lookup, fields, serviceLines);
      break;
    case 2:
      WalkBy<SetWalk<2>>(plan, episode, lookup, fields, serviceLines);
      break;
    case 3:
      WalkBy<SetWalk<3>>(plan, episode, lookup, fields, serviceLines);
      break;
    case 4:
      WalkBy<SetWalk<4>>(plan, episode, lookup, fields, serviceLines);
      break;
    default:
      WalkBy<ListWalk>(plan, episode, lookup, fields, serviceLines);
      break;
  }
  return serviceLines.Finish();
}

}  // namespace zeb::walk
