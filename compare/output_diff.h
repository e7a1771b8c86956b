// The comparison of two grouped outputs, OLD and NEW, record by record,
// joined on SpellId and episode Id: what zeb diff and zeb.diff report.
//
// - A record of NEW is paired with the record of OLD that has its keys; a
//   key that stands k times in one output pairs its k-th record with the
//   k-th of the other (a SpellId that came back after other spells).
// - Changed: a pair whose compared values differ (those of the mode:
//   ComparedValuesOf). Unchanged otherwise. Only in OLD, only in NEW: a
//   record without a pair.
// - The move tables: for the spell's DominantNpoc and DominantServiceLine
//   (APC), spells counted once each, at the first record of a NEW spell
//   (its consecutive rows of one SpellId) that has a pair; for the
//   episode's, every pair. Each move from an old value to a new one with
//   its count and the first records that made it, in NEW's order.
// - The order: while both outputs give the same keys in the same order
//   (the same input grouped twice) the records are compared as they are
//   read, holding nothing. From the first pair of keys that differ, the
//   rest of OLD is held in memory and NEW read against it; the result is
//   the same either way. NEW, whose order the changed records follow, is
//   always read as it stands.
#ifndef ZEB_COMPARE_OUTPUT_DIFF_H_
#define ZEB_COMPARE_OUTPUT_DIFF_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/status.h"
#include "compare/grouped_records.h"

namespace zeb {

// A record named by its keys, and the line of its output it starts on (a
// frame's row position, from 0).
struct RecordKey {
  std::string spellId;
  std::string id;
  int64_t line = 0;
};

struct ValueMove {
  std::string from;  // OLD's value
  std::string to;    // NEW's
  uint64_t count = 0;
  std::vector<RecordKey> examples;  // the first records of NEW that moved so
};

struct MoveTable {
  ComparedValue value = kNpoc;
  bool ofSpells = false;         // counts spells; else episode records
  uint64_t moved = 0;            // the counts' sum
  std::vector<ValueMove> moves;  // largest first; equal counts by old, then new value
};

struct DiffSide {
  std::string name;    // the file as given, or a frame's name
  std::string format;  // "csv", "jsonl", "frame"
  uint64_t records = 0;
};

struct DiffResult {
  OutputMode mode = OutputMode::kUnknown;
  DiffSide old;
  DiffSide now;
  uint64_t unchanged = 0;
  uint64_t changed = 0;
  uint64_t onlyInOld = 0;
  uint64_t onlyInNew = 0;
  uint64_t spellsCompared = 0;               // NEW spells with a record paired
  uint64_t spellsMoved = 0;                  // of which a spell value moved
  std::vector<MoveTable> tables;             // the mode's: the spell's first, then the episode's
  std::vector<RecordKey> onlyInOldExamples;  // the first, in OLD's order
  std::vector<RecordKey> onlyInNewExamples;  // the first, in NEW's order
  // The outputs' orders parted: from OLD's record heldFromLine on, OLD was
  // held in memory (heldRecords of them).
  bool joined = false;
  int64_t heldFromLine = 0;
  uint64_t heldRecords = 0;

  bool same() const { return changed == 0 && onlyInOld == 0 && onlyInNew == 0; }
};

// The values compared in a mode's outputs: APC's five, NAC's
// DominantNpoc and DominantServiceLine.
std::vector<ComparedValue> ComparedValuesOf(OutputMode mode);

// The columns of the changed records: SpellId, Id, then Old.NAME and
// New.NAME for each compared value of the mode.
std::vector<std::string> ChangedRecordColumns(OutputMode mode);
// The cells of one changed record in those columns.
std::vector<std::string> ChangedRecordCells(OutputMode mode, const GroupedRecord& old,
                                            const GroupedRecord& now);

// Where the changed records go, in NEW's order.
class ChangedRecordSink {
 public:
  virtual ~ChangedRecordSink() = default;
  virtual void Changed(const GroupedRecord& old, const GroupedRecord& now) = 0;
};

struct DiffOptions {
  size_t examples = 5;  // records kept per move, and of each only-in side
  // Called now and then with the records read of both outputs; true to stop.
  std::function<bool(uint64_t records)> progress;
  uint64_t oldSize = 0;  // OLD's bytes, when known: the records held are reserved room by it
};

// Compares the outputs; changed may be null. A usage error when their
// modes differ; a source's error when one cannot be read; an interruption
// when progress asked to stop.
Status CompareOutputs(GroupedRecordSource& old, GroupedRecordSource& now,
                      const DiffOptions& options, ChangedRecordSink* changed, DiffResult* result);

}  // namespace zeb

#endif  // ZEB_COMPARE_OUTPUT_DIFF_H_
