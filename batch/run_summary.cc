/*
 * Writes a finished run's counts in two forms: a short text for the terminal and a full JSON
 * document, which the run report is later drawn from. Both formatters only read RunStats, the
 * counts, and RunInfo, the facts about the run, and both go through Ranked for their order and
 * MainFailure for the leading error, so the two forms agree. The text shortens long lists and
 * leaves out most lines with nothing to say, while the JSON keeps the lists whole. The time
 * functions are separate from this and produce a local timestamp with its UTC offset.
 */
#include "batch/run_summary.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "client/cli.h"
#include "platform/platform.h"

namespace zeb {
namespace {

// Largest count first, then by name.
std::vector<std::pair<std::string, uint64_t>> Ranked(
    const std::unordered_map<std::string, uint64_t>& counts) {
  std::vector<std::pair<std::string, uint64_t>> ranked(counts.begin(), counts.end());
  // An unordered_map has no fixed order, so equal counts need the name as a tie-break to give the
  // same output for the same counts. Names are unique keys, which leaves no two entries equal.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return ranked;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Counts years from March, so that a leap day falls at the end of its year: January and February
  // belong to the year before. The comparison gives 1 or 0, which is what is subtracted.
  year -= month <= 2;
  // Integer division rounds toward zero, so negative years are shifted by 399 to round down
  // instead: year -1 gives era -1, not 0. That keeps yearOfEra between 0 and 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // March becomes month 0 and February month 11; the 153 spreads the 30 and 31 day months, as five
  // months from March have 153 days. For 1 January the month index is 10, giving 1532 / 5 = 306
  // days after 1 March.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 moves the zero point to 1970-01-01. That date
  // gives era 4, yearOfEra 369 and dayOfEra 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

// Counts the fields as they stand, with no time zone applied, so the result for a local time is
// not a Unix time. IsoLocalTime needs exactly this: the difference of two such counts is the
// offset between the zones. The tm fields count years from 1900 and months from 0, hence the
// additions.
int64_t SecondsOf(const std::tm& time) {
  return DaysFromCivil(time.tm_year + 1900, time.tm_mon + 1, time.tm_mday) * 86400 +
         time.tm_hour * 3600 + time.tm_min * 60 + time.tm_sec;
}

// A run of several inputs: a table of each input's counts beside the
// totals ("" for a run of one).
std::string InputsTableText(const RunStats& stats, const RunInfo& info) {
  if (info.inputNames.empty()) return "";
  // Starts at 4, the length of the heading "file", so the column is never narrower than its
  // heading; the longest input name widens it.
  size_t width = 4;
  for (const std::string& name : info.inputNames) width = std::max(width, name.size());
  char line[512];
  std::snprintf(line, sizeof line, "  %-*s %12s %12s %12s %12s %12s\n", static_cast<int>(width),
                "file", "rows", "spells", "grouped", "failed", "errors");
  std::string text = "  by file (episodes grouped and failed):\n";
  text += line;
  for (size_t i = 0; i < info.inputNames.size(); ++i) {
    // stats.inputs may be shorter than the list of names. An input without an entry still gets its
    // row, with default counts, and WriteInputsJson treats it the same way.
    const InputCounts counts = i < stats.inputs.size() ? stats.inputs[i] : InputCounts();
    std::snprintf(
        line, sizeof line, "  %-*s %12s %12s %12s %12s %12s\n", static_cast<int>(width),
        info.inputNames[i].c_str(), WithThousands(counts.rows).c_str(),
        WithThousands(counts.spells).c_str(), WithThousands(counts.episodesGrouped).c_str(),
        WithThousands(counts.episodesFailed).c_str(), WithThousands(counts.errors).c_str());
    text += line;
  }
  return text;
}

// The same as JSON: "Files", one object per input, in order.
template <typename Writer>
void WriteInputsJson(const RunStats& stats, const RunInfo& info, Writer& writer) {
  // Writes a key and its array, so it must be called while an object is open and between complete
  // members. Nothing is written for a run without input names, which is how FilesSection knows to
  // draw no table.
  if (info.inputNames.empty()) return;
  writer.Key("Files");
  writer.StartArray();
  for (size_t i = 0; i < info.inputNames.size(); ++i) {
    const InputCounts counts = i < stats.inputs.size() ? stats.inputs[i] : InputCounts();
    const std::string& name = info.inputNames[i];
    writer.StartObject();
    writer.Key("File");
    writer.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    writer.Key("Rows");
    writer.Uint64(counts.rows);
    writer.Key("Spells");
    writer.Uint64(counts.spells);
    writer.Key("Episodes");
    writer.StartObject();
    writer.Key("Grouped");
    writer.Uint64(counts.episodesGrouped);
    writer.Key("Failed");
    writer.Uint64(counts.episodesFailed);
    writer.EndObject();
    writer.Key("Errors");
    writer.Uint64(counts.errors);
    writer.EndObject();
  }
  writer.EndArray();
}

}  // namespace

// Breaks the same instant down as local time and as UTC and takes the difference as the offset, so
// daylight saving at that instant is included. An empty string means that either step failed, and
// FormatSummaryJson leaves "StartedAt" out for an empty start time.
std::string IsoLocalTime(std::time_t t) {
  std::tm local{}, utc{};
  if (!platform::BreakDownTime(t, true, &local) || !platform::BreakDownTime(t, false, &utc))
    return "";
  const int64_t offset = (SecondsOf(local) - SecondsOf(utc)) / 60;
  // The sign is taken off before splitting into hours and minutes and printed by itself. An offset
  // of -210 minutes becomes "-03:30"; without this both parts would be negative, and an offset of
  // -30 minutes would have no sign on its hour.
  const int64_t minutes = offset < 0 ? -offset : offset;
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return text;
}

// Names the top error if its count is at least half of the episodes read, and returns an empty
// string otherwise. Runs below kOneReasonMinEpisodes never get one, as a few episodes say little
// about a common cause.
std::string MainFailure(const RunStats& stats) {
  if (stats.episodesRead < kOneReasonMinEpisodes) return "";
  const auto ranked = Ranked(stats.errors);
  // Doubling the count avoids a fraction: of 1,000 episodes, 500 errors pass because 1000 < 1000
  // is false, while 499 do not. When two errors tie at the top, Ranked puts the first by name in
  // front.
  if (ranked.empty() || ranked.front().second * 2 < stats.episodesRead) return "";
  return ranked.front().first;
}

std::string FormatSummaryText(const RunStats& stats, const RunInfo& info) {
  constexpr size_t kShown = 10;
  char line[256];
  std::string text;
  std::snprintf(line, sizeof line, "zeb: %s%s in %.1f s",
                info.input == "-" ? "standard input" : info.input.c_str(),
                info.interrupted ? " INTERRUPTED" : "", info.seconds);
  text += line;
  // No rate is given for a time of 0, which would divide by zero. The cast drops the fraction, so
  // 1,000 spells in 3 seconds show as 333.
  if (info.seconds > 0) {
    text += " (" + WithThousands(static_cast<unsigned long long>(stats.spellsRead / info.seconds)) +
            " spells/s, " + std::to_string(info.threads) +
            (info.threads == 1 ? " thread)" : " threads)");
  }
  text += "\n";
  // A run that failed mostly for one reason says so before its counts.
  if (const std::string main = MainFailure(stats); !main.empty()) {
    // The lookup with at cannot throw here, because a name returned by MainFailure is a key of
    // stats.errors. The percentage below is cut, not rounded: 2 of 3 shows as 66%.
    const uint64_t count = stats.errors.at(main);
    text +=
        "  most episodes failed for one reason: " + WithThousands(count) + " of " +
        WithThousands(stats.episodesRead) + " (" +
        std::to_string(static_cast<int>(100.0 * static_cast<double>(count) / stats.episodesRead)) +
        "%) have \"" + main + "\"\n";
  }
  text += "  spells:   " + WithThousands(stats.spellsRead) + " read, " +
          WithThousands(stats.spellsGrouped) + " grouped, " + WithThousands(stats.spellsFailed) +
          " failed\n";
  text += "  episodes: " + WithThousands(stats.episodesRead) + " read, " +
          WithThousands(stats.episodesGrouped) + " grouped, " +
          WithThousands(stats.episodesFailed) + " failed\n";
  text += InputsTableText(stats, info);
  if (info.interrupted) {
    text += "  (the counts are of the records written, up to " +
            (info.lastInputName.empty()
                 ? "input line " + std::to_string(info.lastLine)
                 : "line " + std::to_string(info.lastLine) + " of " + info.lastInputName) +
            ")\n";
  }
  // From here on a line appears only if there is something to report, which keeps the terminal
  // output of a clean run short. SeenSection of the report shows such counts even when they are 0.
  if (stats.episodesWithoutServiceLine > 0) {
    text += "  grouped episodes without a service line: " +
            WithThousands(stats.episodesWithoutServiceLine) + "\n";
  }
  if (stats.inputErrors > 0) {
    text += "  input records that could not be read: " + WithThousands(stats.inputErrors) + "\n";
  }
  if (stats.valuesTrimmed + stats.valuesUppercased > 0) {
    text += "  values sent otherwise than written: " + WithThousands(stats.valuesTrimmed) +
            " trimmed of spaces, " + WithThousands(stats.valuesUppercased) +
            " upper-cased (--as-written sends them as they are)\n";
  }
  if (!info.columnsReadAsShown.empty()) {
    std::string shown;
    for (const std::string& column : info.columnsReadAsShown)
      shown += (shown.empty() ? "" : ", ") + column;
    text += "  columns read by the name they match: " + shown + "\n";
  }
  if (stats.spellsOutOfOrder > 0) {
    text += "  spells whose rows are not consecutive (grouped as separate spells): " +
            WithThousands(stats.spellsOutOfOrder) + " (" + OutOfOrderIdsShown(stats) + ")\n";
  }
  // withShares: each count's share of them all (every record, those
  // without a value included), as the report gives it.
  auto list = [&text, &line](const char* heading,
                             const std::unordered_map<std::string, uint64_t>& counts,
                             const char* emptyName, bool withShares) {
    if (counts.empty()) return;
    text += std::string("  ") + heading + ":\n";
    const auto ranked = Ranked(counts);
    // Sums all entries, also those beyond the kShown that get printed, so the shares are of the
    // whole. Counts of 150 and 50 give 75.0% and 25.0%, and a list that is cut short adds up to
    // less than 100%.
    uint64_t total = 0;
    for (const auto& [name, count] : ranked) total += count;
    for (size_t i = 0; i < ranked.size() && i < kShown; ++i) {
      const std::string name = ranked[i].first.empty() ? emptyName : ranked[i].first;
      std::snprintf(line, sizeof line, "  %10s  ", WithThousands(ranked[i].second).c_str());
      text += line;
      if (withShares) {
        std::snprintf(line, sizeof line, "%5.1f%%  ",
                      total > 0 ? 100.0 * static_cast<double>(ranked[i].second) / total : 0.0);
        text += line;
      }
      text += name + "\n";
    }
    // Says how many entries were cut: with 14 in the table, ten are listed and the line reads "(4
    // more in --summary FILE)".
    if (ranked.size() > kShown) {
      text +=
          "              (" + std::to_string(ranked.size() - kShown) + " more in --summary FILE)\n";
    }
  };
  list("most frequent errors", stats.errors, "", false);
  // The heading is a temporary string whose pointer stays valid until the call returns; list
  // copies it into text and does not keep it.
  list(("DominantNpoc " + info.npocLabel).c_str(), stats.npoc, "(none)", true);
  return text;
}

// Members are written in a fixed order, and optional ones are left out entirely rather than
// written empty, so a reader must allow for their absence. "Spells" and "Episodes" are always
// written as objects, and ParseSummary relies on that to recognise a summary.
std::string FormatSummaryJson(const RunStats& stats, const RunInfo& info) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  auto key = [&writer](const char* name) { writer.Key(name); };
  // The helpers write through the one shared writer, so calls must follow the nesting of the
  // document: each writes a complete member and expects an open object around it.
  auto counts = [&](const char* name, uint64_t read, uint64_t grouped, uint64_t failed) {
    key(name);
    writer.StartObject();
    key("Read");
    writer.Uint64(read);
    key("Grouped");
    writer.Uint64(grouped);
    key("Failed");
    writer.Uint64(failed);
    writer.EndObject();
  };
  auto ranked = [&](const char* name, const char* itemName,
                    const std::unordered_map<std::string, uint64_t>& table) {
    key(name);
    writer.StartArray();
    for (const auto& [item, count] : Ranked(table)) {
      writer.StartObject();
      key(itemName);
      writer.String(item.data(), static_cast<rapidjson::SizeType>(item.size()));
      key("Count");
      writer.Uint64(count);
      writer.EndObject();
    }
    writer.EndArray();
  };
  writer.StartObject();
  key("Input");
  writer.String(info.input.c_str());
  key("Format");
  writer.String(info.format.c_str());
  if (!info.mode.empty()) {
    key("Mode");
    writer.String(info.mode.c_str());
  }
  if (!info.outputFormat.empty()) {
    key("OutputFormat");
    writer.String(info.outputFormat.c_str());
  }
  key("Threads");
  writer.Int(info.threads);
  key("Interrupted");
  writer.Bool(info.interrupted);
  // The position of the last record has meaning only for a run that was stopped, so a complete run
  // has neither member. The file name is added when one is known.
  if (info.interrupted) {
    key("LastInputLine");
    writer.Int64(info.lastLine);
    if (!info.lastInputName.empty()) {
      key("LastInputFile");
      writer.String(info.lastInputName.c_str());
    }
  }
  key("Seconds");
  writer.Double(info.seconds);
  if (!info.startedAt.empty()) {
    key("StartedAt");
    writer.String(info.startedAt.c_str());
  }
  counts("Spells", stats.spellsRead, stats.spellsGrouped, stats.spellsFailed);
  counts("Episodes", stats.episodesRead, stats.episodesGrouped, stats.episodesFailed);
  WriteInputsJson(stats, info, writer);
  key("InputErrors");
  writer.Uint64(stats.inputErrors);
  key("EpisodesWithoutServiceLine");
  writer.Uint64(stats.episodesWithoutServiceLine);
  key("ValuesTrimmed");
  writer.Uint64(stats.valuesTrimmed);
  key("ValuesUppercased");
  writer.Uint64(stats.valuesUppercased);
  key("SpellsOutOfOrder");
  writer.Uint64(stats.spellsOutOfOrder);
  key("OutOfOrderSpellIds");
  writer.StartArray();
  for (const std::string& id : stats.outOfOrderIds)
    writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
  writer.EndArray();
  key("UnreadColumns");
  writer.StartArray();
  for (const std::string& column : info.unreadColumns) {
    writer.String(column.data(), static_cast<rapidjson::SizeType>(column.size()));
  }
  writer.EndArray();
  if (!info.columnsReadAs.empty()) {
    key("ColumnsReadAs");
    writer.StartArray();
    for (const std::string& column : info.columnsReadAs) {
      writer.String(column.data(), static_cast<rapidjson::SizeType>(column.size()));
    }
    writer.EndArray();
  }
  // Passes the length along with the data, so a value with a NUL inside is written whole, with the
  // NUL as an escape, instead of ending there.
  auto text = [&](const std::string& value) {
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  };
  // Each error with its count and the first records that had it.
  key("Errors");
  writer.StartArray();
  for (const auto& [error, count] : Ranked(stats.errors)) {
    writer.StartObject();
    key("Error");
    text(error);
    key("Count");
    writer.Uint64(count);
    key("Examples");
    writer.StartArray();
    // The map is searched with find because stats is const and operator[] would insert. An error
    // without stored examples still gets its "Examples" member, as an empty array.
    if (auto it = stats.examples.find(error); it != stats.examples.end()) {
      for (const RunStats::Example& example : it->second) {
        writer.StartObject();
        // Each example holds an index into the input names. A run without named inputs has an
        // empty list, so the test fails for any index and "File" is left out.
        if (example.input < info.inputNames.size()) {
          key("File");
          text(info.inputNames[example.input]);
        }
        key("Line");
        writer.Int64(example.line);
        key("SpellId");
        text(example.spellId);
        writer.EndObject();
      }
    }
    writer.EndArray();
    writer.EndObject();
  }
  writer.EndArray();
  // The same errors counted by field and by message ("Field: Message").
  std::unordered_map<std::string, uint64_t> byField;
  std::unordered_map<std::string, uint64_t> byMessage;
  for (const auto& [error, count] : stats.errors) {
    // Splits at the first ": ", so "A: B: C" counts under field "A" and message "B: C". Without a
    // separator the whole error becomes the field, since substr up to npos takes everything, and
    // the message is empty. Counts are added because different errors can share a field or a
    // message.
    const size_t colon = error.find(": ");
    byField[error.substr(0, colon)] += count;
    byMessage[colon == std::string::npos ? std::string() : error.substr(colon + 2)] += count;
  }
  // The one error most episodes failed for, as the text summary says it.
  key("MainFailure");
  // Written even when it is empty, which the report reads as no main failure. Storing the decision
  // here spares the report from repeating the threshold.
  text(MainFailure(stats));
  ranked("ErrorFields", "Field", byField);
  ranked("ErrorMessages", "Message", byMessage);
  ranked("DominantNpoc", "Value", stats.npoc);
  key("DominantNpocOf");
  text(info.npocLabel);
  ranked("DominantServiceLine", "Value", stats.dominantServiceLines);
  ranked("ServiceLines", "Value", stats.serviceLines);
  if (!info.serviceLineNames.empty()) {
    key("ServiceLineNames");
    writer.StartObject();
    for (const auto& [code, name] : info.serviceLineNames) {
      writer.Key(code.data(), static_cast<rapidjson::SizeType>(code.size()));
      text(name);
    }
    writer.EndObject();
  }
  if (!info.hostVersion.empty()) {
    key("Host");
    writer.StartObject();
    key("Name");
    text("zeb");
    key("Version");
    text(info.hostVersion);
    key("Package");
    text(info.hostPackage);
    writer.EndObject();
  }
  if (!info.pluginName.empty()) {
    key("Plugin");
    writer.StartObject();
    key("Name");
    text(info.pluginName);
    key("Version");
    text(info.pluginVersion);
    writer.EndObject();
  }
  if (!info.tablesDirectory.empty()) {
    key("Tables");
    writer.StartObject();
    key("Directory");
    text(info.tablesDirectory);
    key("Bundled");
    writer.Bool(info.tablesBundled);
    key("Fingerprint");
    text(info.tablesFingerprint);
    writer.EndObject();
  }
  // Present for a summary merged from others. The report uses it twice: for the table of parts and
  // to word the start time as that of the first part.
  if (!info.parts.empty()) {
    key("Parts");
    writer.StartArray();
    for (const RunInfo::Part& part : info.parts) {
      writer.StartObject();
      key("Summary");
      text(part.summary);
      key("Input");
      text(part.input);
      key("StartedAt");
      text(part.startedAt);
      key("SpellsRead");
      writer.Uint64(part.spellsRead);
      key("EpisodesRead");
      writer.Uint64(part.episodesRead);
      writer.EndObject();
    }
    writer.EndArray();
  }
  writer.EndObject();
  // Built from pointer and size, which takes the buffer as it is without searching for its end,
  // and closed with a newline so the text ends as a complete line.
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace zeb
