// Counts kept while grouping (one RunStats per worker thread, merged at the
// end). With RunInfo (batch/run_summary.h) they hold every figure a summary
// or a report shows; the formats only lay them out.
#ifndef ZEB_ROWS_RUN_STATS_H_
#define ZEB_ROWS_RUN_STATS_H_

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zeb {

// Where a mode's dominant programme of care is counted.
enum class NpocLevel { None, Spell, Episode };

// The counts of one input of a run that reads several (its rows, and the
// rest as RunStats counts them).
struct InputCounts {
  uint64_t rows = 0;  // CSV rows, or JSON Lines requests
  uint64_t spells = 0;
  uint64_t episodesGrouped = 0;
  uint64_t episodesFailed = 0;
  uint64_t errors = 0;
};

struct RunStats {
  uint64_t spellsRead = 0;
  uint64_t spellsGrouped = 0;
  uint64_t spellsFailed = 0;
  uint64_t episodesRead = 0;
  uint64_t episodesGrouped = 0;
  uint64_t episodesFailed = 0;
  uint64_t inputErrors = 0;
  // Every error counted (the sum of `errors`), for a run's table by input.
  uint64_t errorsCounted = 0;
  // Grouped episodes (Success true) that got no service line at all.
  uint64_t episodesWithoutServiceLine = 0;
  // CSV values sent otherwise than written: spaces trimmed, upper-cased
  // (a value may be both).
  uint64_t valuesTrimmed = 0;
  uint64_t valuesUppercased = 0;
  // Spells whose SpellId had begun a spell before (rows not consecutive),
  // and the first few such ids.
  static constexpr size_t kOutOfOrderShown = 5;
  uint64_t spellsOutOfOrder = 0;
  std::vector<std::string> outOfOrderIds;
  std::unordered_map<std::string, uint64_t> errors;  // "Field: Message" -> count
  // DominantNpoc value -> count, one count a spell (APC) or an episode
  // (NAC) as the mode gives it; "" for a record without one, so that the
  // counts add up to the records read.
  std::unordered_map<std::string, uint64_t> npoc;
  // Every code of the episodes' "ServiceLine" lists, and the episodes'
  // "DominantServiceLine" values ("" for an episode without one: the
  // counts add up to the episodes read).
  std::unordered_map<std::string, uint64_t> serviceLines;
  std::unordered_map<std::string, uint64_t> dominantServiceLines;

  // A record an error was counted for: its input line (the episode's own
  // row for an episode's error) and its spell.
  struct Example {
    int64_t line = 0;
    std::string spellId;
    uint32_t input = 0;  // which of the run's inputs (0 when it reads one)
  };
  // Per error key, the first kExamples records (in input order) that had it.
  static constexpr size_t kExamples = 5;
  std::unordered_map<std::string, std::vector<Example>> examples;
  // Per input of a run that reads several (empty otherwise).
  std::vector<InputCounts> inputs;

  // The record whose counts come next (its first input line, and its spell
  // Id when known; a response's own "Id" is used otherwise).
  void SetRecord(int64_t line, std::string_view spellId);
  // The input lines of the record's episodes in the order of its response
  // (CSV rows), for the examples of episode errors; SetRecord clears them,
  // and an episode without one has the record's line.
  void AddEpisodeLine(int64_t line) { episodeLines_.push_back(line); }
  // The input the records that come next are of, when a run reads several.
  void SetInput(uint32_t input) { recordInput_ = input; }
  void CountError(std::string_view field, std::string_view message);
  void CountNpoc(std::string_view value);
  // Counts a spell's errors and its DominantNpoc (at spell level), and
  // nothing else.
  void CountSpellErrors(const rapidjson::Value& errors);
  // Counts a whole response: the spell, every episode, their errors, and
  // DominantNpoc at the level given.
  void CountResponse(const rapidjson::Value& response, NpocLevel level);
  // A spell that got no response to count (a line that could not be read,
  // a plug-in that did not answer): read and failed, without a programme
  // of care; its episodes (when known) read and failed, without a service
  // line.
  void CountUnansweredSpell(NpocLevel level, uint64_t episodes);
  // A CSV row that could not be read: an episode read and failed, without a
  // service line (nor, for a mode that gives it by episode, a programme of
  // care). Its error is counted by the caller.
  void CountUnreadRow(NpocLevel level);
  void Merge(const RunStats& other);
  // Adds to inputs[input] what was counted since *before was taken (a copy
  // of these counts), and rows.
  void CountInput(uint32_t input, uint64_t rows, const InputCounts& before);
  InputCounts Totals() const {
    return InputCounts{0, spellsRead, episodesGrouped, episodesFailed, errorsCounted};
  }

 private:
  void AddExample(const std::string& key);

  std::string key_;  // reused for lookups
  int64_t recordLine_ = 0;
  uint32_t recordInput_ = 0;
  std::string recordId_;
  std::vector<int64_t> episodeLines_;
};

// The first SpellIds that came back after other spells, joined with ", ",
// and ", ..." when there were more.
std::string OutOfOrderIdsShown(const RunStats& stats);

}  // namespace zeb

#endif  // ZEB_ROWS_RUN_STATS_H_
