#include "compare/output_diff.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

#include "compare/held_records.h"

namespace zeb {
namespace {

// How often, in records, progress is called.
constexpr uint64_t kProgressEvery = 16384;

// The counts of one move table while the outputs are read.
struct MoveCounter {
  ComparedValue value;
  bool ofSpells;
  std::map<std::pair<std::string, std::string>, ValueMove> moves;
};

class Comparison {
 public:
  Comparison(OutputMode mode, const DiffOptions& options, ChangedRecordSink* sink,
             DiffResult* result)
      : values_(ComparedValuesOf(mode)), options_(options), sink_(sink), result_(result) {
    for (ComparedValue value : values_) {
      if (value == kServiceLines) continue;
      counters_.push_back({value, value == kSpellNpoc || value == kSpellServiceLine, {}});
    }
  }

  // Every record of NEW comes here once, in NEW's order; old is its pair
  // or null. A spell is compared at its first record paired: while the
  // outputs are in one order, a spell is a run of consecutive records of
  // one SpellId (one that comes back after other spells is a spell again,
  // as zeb group grouped it); once joined, where rows of a spell may stand
  // apart, a SpellId. An empty SpellId is a spell of its own.
  void New(const GroupedRecord* old, const GroupedRecord& now) {
    if (!joined_) {
      if (!inSpell_ || now.spellId.empty() || now.spellId != spellId_) {
        inSpell_ = true;
        spellId_ = now.spellId;
        spellCompared_ = false;
        recentSpells_.push_back(now.spellId);
        if (recentSpells_.size() > kRecentSpells) recentSpells_.pop_front();
      }
    } else if (old != nullptr) {
      spellCompared_ = !now.spellId.empty() && !joinedSpells_.Insert(now.spellId);
    }
    if (old == nullptr) {
      ++result_->onlyInNew;
      Example(now, &result_->onlyInNewExamples);
      return;
    }
    bool changed = false;
    for (ComparedValue value : values_) changed |= old->values[value] != now.values[value];
    if (!changed) {
      ++result_->unchanged;
    } else {
      ++result_->changed;
      if (sink_ != nullptr) sink_->Changed(*old, now);
    }
    bool spellMoved = false;
    for (MoveCounter& counter : counters_) {
      if (counter.ofSpells && spellCompared_) continue;
      const std::string& from = old->values[counter.value];
      const std::string& to = now.values[counter.value];
      if (from == to) continue;
      spellMoved |= counter.ofSpells;
      ValueMove& move = counter.moves[{from, to}];
      ++move.count;
      Example(now, &move.examples);
    }
    if (!spellCompared_) {
      spellCompared_ = true;
      ++result_->spellsCompared;
      if (spellMoved) ++result_->spellsMoved;
    }
  }

  // From here on, NEW is read against OLD held: the spells compared just
  // before are not compared again where their other rows come (the files
  // parted in the middle of one, or were shuffled). Spells compared longer
  // before that are taken to be over.
  void Join() {
    joined_ = true;
    for (const std::string& id : recentSpells_) {
      if (!id.empty()) joinedSpells_.Insert(id);
    }
  }

  void OnlyOld(const GroupedRecord& old) {
    ++result_->onlyInOld;
    Example(old, &result_->onlyInOldExamples);
  }

  void Finish() {
    for (MoveCounter& counter : counters_) {
      MoveTable table;
      table.value = counter.value;
      table.ofSpells = counter.ofSpells;
      for (auto& [values, move] : counter.moves) {
        move.from = values.first;
        move.to = values.second;
        table.moved += move.count;
        table.moves.push_back(std::move(move));
      }
      // The map gave them by old, then new value: a stable sort keeps that
      // among equal counts.
      std::stable_sort(table.moves.begin(), table.moves.end(),
                       [](const ValueMove& a, const ValueMove& b) { return a.count > b.count; });
      result_->tables.push_back(std::move(table));
    }
  }

 private:
  void Example(const GroupedRecord& record, std::vector<RecordKey>* examples) const {
    if (examples->size() < options_.examples)
      examples->push_back({record.spellId, record.id, record.line});
  }

  const std::vector<ComparedValue> values_;
  const DiffOptions& options_;
  ChangedRecordSink* sink_;
  DiffResult* result_;
  std::vector<MoveCounter> counters_;
  bool inSpell_ = false;
  std::string spellId_;
  bool spellCompared_ = false;
  // The last spells compared before the outputs parted.
  static constexpr size_t kRecentSpells = 64;
  std::deque<std::string> recentSpells_;
  bool joined_ = false;
  CompactTextSet joinedSpells_;  // joined: the SpellIds compared
};

bool SameKeys(const GroupedRecord& a, const GroupedRecord& b) {
  return a.id == b.id && a.spellId == b.spellId;
}

// Reads both outputs through a comparison.
class Reading {
 public:
  Reading(GroupedRecordSource& old, GroupedRecordSource& now, const DiffOptions& options,
          DiffResult* result)
      : old_(old), now_(now), options_(options), result_(result) {}

  bool NextOld(GroupedRecord* record) { return Count(old_.Next(record), &result_->old.records); }
  bool NextNew(GroupedRecord* record) { return Count(now_.Next(record), &result_->now.records); }
  bool stopped() const { return stopped_; }

 private:
  bool Count(bool read, uint64_t* records) {
    if (!read || stopped_) return false;
    ++*records;
    const uint64_t both = result_->old.records + result_->now.records;
    if (options_.progress && both % kProgressEvery == 0 && options_.progress(both)) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  GroupedRecordSource& old_;
  GroupedRecordSource& now_;
  const DiffOptions& options_;
  DiffResult* result_;
  bool stopped_ = false;
};

}  // namespace

std::vector<ComparedValue> ComparedValuesOf(OutputMode mode) {
  if (mode == OutputMode::kNac) return {kNpoc, kServiceLine};
  return {kSpellNpoc, kSpellServiceLine, kNpoc, kServiceLine, kServiceLines};
}

std::vector<std::string> ChangedRecordColumns(OutputMode mode) {
  std::vector<std::string> columns = {"SpellId", "Id"};
  for (ComparedValue value : ComparedValuesOf(mode)) {
    columns.push_back(std::string("Old.") + ComparedColumnName(value));
    columns.push_back(std::string("New.") + ComparedColumnName(value));
  }
  return columns;
}

std::vector<std::string> ChangedRecordCells(OutputMode mode, const GroupedRecord& old,
                                            const GroupedRecord& now) {
  std::vector<std::string> cells = {now.spellId, now.id};
  for (ComparedValue value : ComparedValuesOf(mode)) {
    cells.push_back(old.values[value]);
    cells.push_back(now.values[value]);
  }
  return cells;
}

Status CompareOutputs(GroupedRecordSource& old, GroupedRecordSource& now,
                      const DiffOptions& options, ChangedRecordSink* changed, DiffResult* result) {
  *result = DiffResult();
  result->old = {old.file(), old.format(), 0};
  result->now = {now.file(), now.format(), 0};
  if (!old.status().ok()) return old.status();
  if (!now.status().ok()) return now.status();
  if (old.mode() != OutputMode::kUnknown && now.mode() != OutputMode::kUnknown &&
      old.mode() != now.mode()) {
    return Status::Usage(old.name() + " is an output of mode " + OutputModeName(old.mode()) +
                         " and " + now.name() + " one of mode " + OutputModeName(now.mode()) +
                         ": zeb diff compares two outputs of one mode");
  }
  // An output without any episode tells no mode: the other's holds.
  result->mode = old.mode() != OutputMode::kUnknown ? old.mode() : now.mode();
  if (result->mode == OutputMode::kUnknown) result->mode = OutputMode::kApc;

  Comparison comparison(result->mode, options, changed, result);
  Reading reading(old, now, options, result);
  GroupedRecord o, n;
  bool haveOld = reading.NextOld(&o);
  bool haveNew = reading.NextNew(&n);
  while (haveOld && haveNew && SameKeys(o, n)) {
    comparison.New(&o, n);
    haveOld = reading.NextOld(&o);
    haveNew = reading.NextNew(&n);
  }
  if (haveOld && haveNew) {
    // The orders part here: OLD's rest is held, NEW's read against it.
    result->joined = true;
    result->heldFromLine = o.line;
    HeldRecords held;
    // Once a few thousand are held, the rest of OLD's size says how many
    // more will be.
    constexpr size_t kSampled = 4096;
    const uint64_t bytesAtFirst = old.bytesRead();
    do {
      held.Add(o);
      if (held.size() == kSampled && options.oldSize > old.bytesRead() &&
          old.bytesRead() > bytesAtFirst) {
        const double perRecord =
            static_cast<double>(old.bytesRead() - bytesAtFirst) / static_cast<double>(kSampled);
        held.Reserve(kSampled + static_cast<size_t>(
                                    1.02 * static_cast<double>(options.oldSize - old.bytesRead()) /
                                    perRecord));
      }
    } while (reading.NextOld(&o));
    result->heldRecords = held.size();
    comparison.Join();
    GroupedRecord pair;
    do {
      comparison.New(held.Take(n, &pair) ? &pair : nullptr, n);
    } while (reading.NextNew(&n));
    held.ForEachUntaken([&](const GroupedRecord& record) { comparison.OnlyOld(record); });
  } else {
    for (; haveNew; haveNew = reading.NextNew(&n)) comparison.New(nullptr, n);
    for (; haveOld; haveOld = reading.NextOld(&o)) comparison.OnlyOld(o);
  }
  if (reading.stopped()) return Status::Interrupted();
  if (!old.status().ok()) return old.status();
  if (!now.status().ok()) return now.status();
  comparison.Finish();
  return Status();
}

}  // namespace zeb
