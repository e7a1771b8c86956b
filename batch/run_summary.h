// The summary of a run made of its counts (rows/run_stats.h): a short text
// for standard error and the same as a JSON document. RunStats and RunInfo
// hold every figure a summary or a report shows; the formats only lay them
// out.
#ifndef ZEB_BATCH_RUN_SUMMARY_H_
#define ZEB_BATCH_RUN_SUMMARY_H_

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rows/run_stats.h"

namespace zeb {

struct RunInfo {
  std::string input;         // the path, or "-"
  std::string format;        // "jsonl" or "csv"
  std::string outputFormat;  // likewise
  std::string mode;          // the CSV mode; empty for JSON Lines
  std::string npocLabel;     // what the DominantNpoc counts are of
  int threads = 1;
  double seconds = 0;
  // Set when Ctrl-C or SIGTERM stopped the run: the counts are of what was
  // written, up to and including input line lastLine.
  bool interrupted = false;
  int64_t lastLine = 0;
  // A run of several inputs: each one's name, in order (RunStats::inputs
  // holds their counts), and the one lastLine is of. Empty for one input,
  // whose summary has no table of inputs.
  std::vector<std::string> inputNames;
  std::string lastInputName;
  // CSV header columns grouping does not read ("AGE (did you mean Age?)").
  std::vector<std::string> unreadColumns;
  // CSV header columns read by a name they match ("SPELLID as SpellId").
  std::vector<std::string> columnsReadAs;
  std::vector<std::string> columnsReadAsShown;  // the same, list positions condensed
  // The fields some CSV column is read as (a list by its own name), for
  // telling a run that failed because of its columns.
  std::set<std::string> fieldsRead;
  std::string betterMode;  // a mode the CSV columns fit better, or empty
  // What grouped: zeb ("1.0") and the package it came in ("zeb 1.0-1
  // (Debian)", client/program_files.h), the plug-in ("ZEB_2425", "1.0")
  // and the tables (their directory and a fingerprint of their enciphered
  // bytes; never the key).
  std::string hostVersion;
  std::string hostPackage;
  std::string pluginName;
  std::string pluginVersion;
  std::string tablesDirectory;
  bool tablesBundled = false;
  std::string tablesFingerprint;
  // When the run started: ISO 8601 local time with its offset
  // ("2027-01-02T23:41:02+01:00").
  std::string startedAt;
  // For a summary merged of others (zeb summary merge): the summaries it
  // adds up, in order, each with what it was of.
  struct Part {
    std::string summary;  // the file as given
    std::string input;
    std::string startedAt;
    uint64_t spellsRead = 0;
    uint64_t episodesRead = 0;
  };
  std::vector<Part> parts;
  // The tables' description of each service line (and output code) the run
  // counted.
  std::map<std::string, std::string> serviceLineNames;
};

// t as ISO 8601 local time with the zone's offset, to the second.
std::string IsoLocalTime(std::time_t t);

std::string FormatSummaryText(const RunStats& stats, const RunInfo& info);

// When one error is on at least half of the episodes of a run of at least
// kOneReasonMinEpisodes episodes: that error, else empty.
constexpr uint64_t kOneReasonMinEpisodes = 20;
std::string MainFailure(const RunStats& stats);
std::string FormatSummaryJson(const RunStats& stats, const RunInfo& info);

}  // namespace zeb

#endif  // ZEB_BATCH_RUN_SUMMARY_H_
