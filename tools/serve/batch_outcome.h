// What the batch page says of a run that has ended, in words for a web
// page: zeb group's messages without its command-line advice and with the
// uploaded file's name, the counts and warnings of the run's summary, a
// headline, a level (the page's colour) and what to do next. Plain
// functions of their arguments, safe from any thread.
#ifndef ZEB_TOOLS_SERVE_BATCH_OUTCOME_H_
#define ZEB_TOOLS_SERVE_BATCH_OUTCOME_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zeb {

// One of zeb group's messages as the page shows it: the input's path in the
// run's folder (inputPath, "input.csv") named as the file was uploaded
// (name; left as it is when empty), the map's and the earlier summary's
// files named as what they hold, and each piece of advice about an option
// of the command line said as the page's own controls say it.
std::string PageMessage(std::string message, const std::string& inputPath, const std::string& name);

struct BatchOutcome {
  // "success": most of it grouped; "warning": a run that completed but
  // grouped fewer than half of its episodes (or none); "failure": zeb group
  // stopped with an error.
  std::string level;
  std::string headline;  // "Done: ...", "Nothing was grouped", "x.csv could not be grouped"
  std::string advice;    // what to do next, or empty
  std::vector<std::string> warnings;  // from the summary, in words for the page
  bool counted = false;               // the summary was read: the counts below hold
  uint64_t spellsRead = 0, spellsGrouped = 0, spellsFailed = 0;
  uint64_t episodesRead = 0, episodesGrouped = 0, episodesFailed = 0;
};

// The outcome of a run that ended with exitStatus (-1: killed by a signal),
// its summary's text (empty when none was written), its last message (as
// PageMessage gave it), the name shown for its file and the columns it was
// asked to keep (not warned of as columns not read). partial: an output was
// kept from a run that failed part way.
BatchOutcome DescribeOutcome(int exitStatus, const std::string& summaryJson,
                             const std::string& message, const std::string& name, bool partial,
                             const std::vector<std::string>& kept = {});

// The outcome as members of a JSON object: ,"Level":...,"Headline":...,
// "Advice":...,"Warnings":[...] and, when counted, "Counts":{"Spells":
// {"Read":..,"Grouped":..,"Failed":..},"Episodes":{...}}.
void AppendOutcomeJson(const BatchOutcome& outcome, std::string* json);

}  // namespace zeb

#endif  // ZEB_TOOLS_SERVE_BATCH_OUTCOME_H_
