// Counts kept while grouping (one RunStats per worker thread, merged at the
// end) and the summary made of them: a short text for standard error and the
// same as a JSON document.
#ifndef ZEB_HOST_RUN_SUMMARY_H_
#define ZEB_HOST_RUN_SUMMARY_H_

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zeb {

// Where a mode's dominant programme of care is counted.
enum class NpocLevel { None, Spell, Episode };

struct RunStats {
  uint64_t spellsRead = 0;
  uint64_t spellsGrouped = 0;
  uint64_t spellsFailed = 0;
  uint64_t episodesRead = 0;
  uint64_t episodesGrouped = 0;
  uint64_t episodesFailed = 0;
  uint64_t inputErrors = 0;
  std::unordered_map<std::string, uint64_t> errors;  // "Field: Message" -> count
  std::unordered_map<std::string, uint64_t> npoc;    // DominantNpoc value -> count

  void CountError(std::string_view field, std::string_view message);
  void CountNpoc(std::string_view value);
  // Counts a spell's errors and its DominantNpoc (at spell level), and
  // nothing else.
  void CountSpellErrors(const rapidjson::Value& errors);
  // Counts a whole response: the spell, every episode, their errors, and
  // DominantNpoc at the level given.
  void CountResponse(const rapidjson::Value& response, NpocLevel level);
  void Merge(const RunStats& other);

 private:
  std::string key_;  // reused for lookups
};

struct RunInfo {
  std::string input;   // the path, or "-"
  std::string format;  // "jsonl" or "csv"
  std::string mode;    // the CSV mode; empty for JSON Lines
  std::string npocLabel;  // what the DominantNpoc counts are of
  int threads = 1;
  double seconds = 0;
};

std::string FormatSummaryText(const RunStats& stats, const RunInfo& info);
std::string FormatSummaryJson(const RunStats& stats, const RunInfo& info);

}  // namespace zeb

#endif  // ZEB_HOST_RUN_SUMMARY_H_
