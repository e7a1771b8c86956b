/*
 * Turns what an ended run leaves behind (exit status, JSON summary, last message) into the level,
 * headline, advice and warnings a web page shows. PageMessage comes first: it rewrites
 * command-line wording, and DescribeOutcome later picks advice by searching the message for
 * phrases PageMessage put there, so the two must change together. DescribeOutcome takes counts and
 * warnings from the summary when it has the expected shape, then lets the exit status and the
 * share grouped decide the rest. AppendOutcomeJson writes the result into an object its caller has
 * begun.
 */
#include "tools/serve/batch_outcome.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/json_escape.h"
#include "batch/run_summary.h"
#include "client/cli.h"
#include "rows/column_names.h"
#include "rows/run_warnings.h"

namespace zeb {
namespace {

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again: "input.csv" can become "my input.csv" without looping. An empty `from` would
// match at every position, hence the early return.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// Replaces what runs from `from` up to and including `until` (or to the
// end, when until is empty or not found).
void ReplaceSpan(std::string* text, const std::string& from, const std::string& until,
                 const std::string& to) {
  // Only the first occurrence is replaced, and the text stays as it is when there is none.
  const size_t start = text->find(from);
  if (start == std::string::npos) return;
  // The search for the end starts behind `from`, so an `until` that stands earlier in the text
  // cannot close the span.
  size_t end = until.empty() ? std::string::npos : text->find(until, start + from.size());
  end = end == std::string::npos ? text->size() : end + until.size();
  text->replace(start, end - start, to);
}

// Reads a count leniently: a missing member, an object that is not one, and a negative, fractional
// or textual value all give 0, so callers need no checks of their own.
uint64_t CountOf(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return 0;
  const auto member = object.FindMember(name);
  return member != object.MemberEnd() && member->value.IsUint64() ? member->value.GetUint64() : 0;
}

// The texts of list, the first `shown` of them, leaving out those that
// begin with a name of skip (a column followed by " (did you mean ...)").
std::string Joined(const rapidjson::Value& list, size_t shown,
                   const std::vector<std::string>& skip = {}) {
  // The caller must have checked that list is an array, which GetArray requires. Items that are
  // not strings are passed over and not counted.
  std::string text;
  size_t count = 0;
  for (const auto& item : list.GetArray()) {
    if (!item.IsString()) continue;
    const std::string value = item.GetString();
    // Kept names are matched as zeb group matches them.
    const std::string key = MatchKey(value.substr(0, value.find(" (")));
    if (std::any_of(skip.begin(), skip.end(),
                    [&key](const std::string& name) { return MatchKey(name) == key; }))
      continue;
    // Counting goes on past the limit so that the rest can be named as a number: twelve names with
    // a limit of 10 give ten names and " and 2 more".
    if (count < shown) text += (text.empty() ? "" : ", ") + std::string(item.GetString());
    ++count;
  }
  if (count > shown) text += " and " + std::to_string(count - shown) + " more";
  return text;
}

// Rounds to a whole percentage, so 2 of 3 gives "67%" and 999 of 1,000 gives "100%". A whole of 0
// gives "0%" instead of a division by zero.
std::string Percent(uint64_t part, uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", whole == 0 ? 0.0 : 100.0 * part / whole);
  return text;
}

// The summary's facts a person should not miss, as sentences.
std::vector<std::string> SummaryWarnings(const rapidjson::Document& summary,
                                         const std::vector<std::string>& kept) {
  // The warnings come out in the order of the blocks below, which is the order the page receives
  // them in.
  std::vector<std::string> warnings;
  // Gives null for a missing member, since RapidJSON's operator[] requires the member to exist.
  // The pointer leads into summary and holds only as long as the document does.
  const auto member = [&summary](const char* name) -> const rapidjson::Value* {
    const auto it = summary.FindMember(name);
    return it == summary.MemberEnd() ? nullptr : &it->value;
  };
  // Indexed without a check: DescribeOutcome calls this function only after it has found
  // "Episodes" in the summary.
  const uint64_t episodes = CountOf(summary["Episodes"], "Read");
  if (const rapidjson::Value* interrupted = member("Interrupted");
      interrupted && interrupted->IsBool() && interrupted->GetBool()) {
    warnings.push_back(
        "The run was stopped before the end of the file: the counts are of the "
        "rows written.");
  }
  // As the closing summary of zeb group says it: one error on at least half
  // of the episodes of a run large enough for a share to mean something.
  if (const rapidjson::Value* errors = member("Errors");
      errors && errors->IsArray() && !errors->Empty() && episodes >= kOneReasonMinEpisodes) {
    // Only the first entry is looked at, so the sentence relies on the summary listing its most
    // frequent error first. The doubled count avoids a fraction: 30 of 40 episodes gives 60 >= 40,
    // and exactly half is enough.
    const rapidjson::Value& top = (*errors)[0];
    const uint64_t count = CountOf(top, "Count");
    if (top.IsObject() && top.HasMember("Error") && top["Error"].IsString() &&
        count * 2 >= episodes) {
      warnings.push_back("Most episodes failed for one reason: " + WithThousands(count) + " of " +
                         WithThousands(episodes) + " (" + Percent(count, episodes) + ") have \"" +
                         top["Error"].GetString() + "\".");
    }
  }
  if (const rapidjson::Value* unread = member("UnreadColumns"); unread && unread->IsArray()) {
    // Joined leaves out the kept columns, so the text can be empty although the list is not; then
    // there is nothing to warn of.
    if (const std::string lost = Joined(*unread, 10, kept); !lost.empty()) {
      warnings.push_back("Columns not read: " + lost +
                         " (give them under \"Keep columns\" to carry them to the grouped file).");
    }
  }
  if (const rapidjson::Value* readAs = member("ColumnsReadAs");
      readAs && readAs->IsArray() && !readAs->Empty()) {
    // The positions of a list in a row as one, as zeb group says them
    // ("DIAGNOSIS_1..DIAGNOSIS_12 as Diagnosis_1..Diagnosis_12"): twelve
    // of them would hide the columns after them.
    std::vector<std::string> read;
    for (const auto& item : readAs->GetArray()) {
      if (item.IsString()) read.emplace_back(item.GetString());
    }
    // The condensed readings go back into a JSON array because Joined takes one. Their texts are
    // copied with the document's allocator: the vector they come from is gone once the loop ends,
    // before Joined reads them.
    rapidjson::Document shown(rapidjson::kArrayType);
    for (const std::string& reading : ColumnReadingsCondensed(read)) {
      shown.PushBack(rapidjson::Value(reading.c_str(), shown.GetAllocator()), shown.GetAllocator());
    }
    warnings.push_back("Columns read by the name they match: " + Joined(shown, 10) + ".");
  }
  // The number comes from the summary's count, while the ids come from a separate list that may be
  // absent; then the sentence stands without the brackets.
  if (const uint64_t apart = CountOf(summary, "SpellsOutOfOrder"); apart > 0) {
    std::string ids;
    if (const rapidjson::Value* list = member("OutOfOrderSpellIds"); list && list->IsArray())
      ids = Joined(*list, 5);
    warnings.push_back(WithThousands(apart) +
                       (apart == 1 ? " spell has rows that are not next to each other in the "
                                     "file, and was grouped as separate spells"
                                   : " spells have rows that are not next to each other in the "
                                     "file, and were grouped as separate spells") +
                       (ids.empty() ? std::string() : " (" + ids + ")") +
                       ": sort the file by spell to group each spell whole.");
  }
  if (const uint64_t rows = CountOf(summary, "InputErrors"); rows > 0) {
    warnings.push_back(WithThousands(rows) + (rows == 1 ? " row" : " rows") +
                       " of the file could not be read (their Errors cell in the grouped file "
                       "says why).");
  }
  if (const uint64_t without = CountOf(summary, "EpisodesWithoutServiceLine"); without > 0) {
    warnings.push_back(WithThousands(without) + " grouped " +
                       (without == 1 ? "episode has" : "episodes have") + " no service line.");
  }
  const uint64_t trimmed = CountOf(summary, "ValuesTrimmed");
  const uint64_t upper = CountOf(summary, "ValuesUppercased");
  // One sentence covers both kinds, so a kind that did not occur is still shown, as in "3 trimmed
  // of spaces, 0 upper-cased".
  if (trimmed + upper > 0) {
    warnings.push_back("Values sent otherwise than written: " + WithThousands(trimmed) +
                       " trimmed of spaces, " + WithThousands(upper) + " upper-cased.");
  }
  return warnings;
}

}  // namespace

std::string PageMessage(std::string message, const std::string& inputPath,
                        const std::string& name) {
  // The page's user has no command line to read the help of.
  ReplaceAll(&message, HelpHint("group"), "");
  // This must come before the plain "--keep " replacement below, which would change the words
  // inside the brackets and leave this longer text unmatched.
  ReplaceAll(&message, " (--keep carries columns to the output; --strict-columns refuses them)",
             " (give them under \"Keep columns\" to carry them to the grouped file)");
  ReplaceSpan(&message, ": name the column of each field with --rename", "prints a starting map)",
              ": give a column map with the file, naming the column that holds each field (a "
              "line per column: the file's column, a comma, the field)");
  // The empty `until` drops the rest of the message, including the separator that the original
  // advice names.
  ReplaceSpan(&message, ": give --delimiter", "",
              ": save the file with one separator (a comma, semicolon, tab or vertical bar) "
              "between all its cells");
  // DescribeOutcome searches for "choose the mode", "the column to keep" and "the column map". A
  // change to one of these texts here has to be made there too, or the advice falls back to a more
  // general one.
  ReplaceAll(&message, "give --mode ", "choose the mode ");
  ReplaceAll(&message, "--keep ", "the column to keep ");
  // The files the run was given, by what they are.
  ReplaceAll(&message, "columns.csv", "the column map");
  ReplaceAll(&message, "compare.json", "the earlier run's summary");
  // Comes last so that the replacements above cannot touch the user's own file name: an upload
  // called "my columns.csv" keeps its name.
  if (!name.empty()) ReplaceAll(&message, inputPath, name);
  return message;
}

BatchOutcome DescribeOutcome(int exitStatus, const std::string& summaryJson,
                             const std::string& message, const std::string& name, bool partial,
                             const std::vector<std::string>& kept) {
  BatchOutcome outcome;
  rapidjson::Document summary;
  summary.Parse(summaryJson.c_str(), summaryJson.size());
  // An empty or broken summary, or one without both members, leaves counted false and the counts
  // at 0. The HasMember checks also make the indexing below and in SummaryWarnings valid.
  if (!summary.HasParseError() && summary.IsObject() && summary.HasMember("Spells") &&
      summary.HasMember("Episodes")) {
    outcome.counted = true;
    outcome.spellsRead = CountOf(summary["Spells"], "Read");
    outcome.spellsGrouped = CountOf(summary["Spells"], "Grouped");
    outcome.spellsFailed = CountOf(summary["Spells"], "Failed");
    outcome.episodesRead = CountOf(summary["Episodes"], "Read");
    outcome.episodesGrouped = CountOf(summary["Episodes"], "Grouped");
    outcome.episodesFailed = CountOf(summary["Episodes"], "Failed");
    outcome.warnings = SummaryWarnings(summary, kept);
  }
  const std::string file = name.empty() ? std::string("The file") : name;
  const std::string episodes = WithThousands(outcome.episodesGrouped) + " of " +
                               WithThousands(outcome.episodesRead) + " episodes";
  // The exit status is asked of Status, so that the number is not repeated here; the text "x"
  // serves only to build the status.
  const int nothingGrouped = ExitStatusOf(Status::NothingGrouped("x"));
  if (exitStatus == 0 || exitStatus == nothingGrouped) {
    // An empty file has to be caught first: with 0 episodes read the test for fewer than half (0 <
    // 0) is false, and the run would be called a success.
    if (outcome.counted && outcome.episodesRead == 0 && exitStatus == 0) {
      outcome.level = "warning";
      outcome.headline = "Nothing was grouped: the file holds no episode that could be read";
      outcome.advice =
          "Check that it is the file meant, in the format its name says (CSV, or JSON Lines with "
          "one request per line).";
    } else if (exitStatus == nothingGrouped ||
               (outcome.counted && outcome.episodesRead > 0 && outcome.episodesGrouped == 0)) {
      // Reached by the exit status alone, even without a readable summary, or by counts that show
      // episodes read and none grouped.
      outcome.level = "warning";
      outcome.headline = "Nothing was grouped";
      outcome.advice =
          message.find("choose the mode") != std::string::npos
              ? "Choose the mode the message names, or give a column map, and group the file "
                "again. The grouped file shows each row's errors."
              : "Give a column map that names the column of each field, or correct the file's "
                "header, and group the file again. The grouped file shows each row's errors.";
    } else if (outcome.counted && outcome.episodesGrouped * 2 < outcome.episodesRead) {
      // Fewer than half: the same share at which zeb group's summary names
      // the one reason most episodes failed for.
      outcome.level = "warning";
      // With 10 episodes read, 4 grouped come here (8 < 10), while 5 do not (10 < 10 is false) and
      // count as a success.
      outcome.headline = "Little was grouped: " + episodes + " (" +
                         Percent(outcome.episodesGrouped, outcome.episodesRead) + ")";
      outcome.advice = "The report and the grouped file's Errors column say what the others lack.";
    } else {
      // Advice stays empty on success. Without a summary there are no numbers to give, so the
      // headline is just "Done".
      outcome.level = "success";
      outcome.headline = outcome.counted
                             ? "Done: " + episodes + " grouped (" +
                                   Percent(outcome.episodesGrouped, outcome.episodesRead) + ")"
                             : "Done";
    }
    return outcome;
  }
  // Every other exit status is a failure, whatever the counts say; counts and warnings already
  // taken from the summary are kept.
  outcome.level = "failure";
  outcome.headline =
      partial ? "Grouping " + name + " stopped part way" : file + " could not be grouped";
  if (name.empty() && partial) outcome.headline = "The grouping stopped part way";
  switch (exitStatus) {
    case 1:
      outcome.advice = "The server's tables could not be used: tell whoever runs this server.";
      break;
    case 2:
      if (message.find("the column map") != std::string::npos) {
        outcome.advice =
            "Correct the column map (a line per column: a column of the file, a comma, a field "
            "the mode reads) and group the file again.";
      } else if (message.find("the column to keep") != std::string::npos) {
        outcome.advice =
            "Name under \"Keep columns\" only columns the file has, and group it again.";
      } else if (message.find("(the header)") != std::string::npos) {
        outcome.advice =
            "Correct the file's header line (its first line, the names of its columns), or give "
            "a column map that names the columns, and group it again.";
      } else {
        outcome.advice = "Correct the file (or what was given with it) and group it again.";
      }
      break;
    case 3:
      outcome.advice =
          "The server could not read or write the run's files (its disk may be full): try "
          "again later, or tell whoever runs this server.";
      break;
    // Takes in -1, a run ended by a signal, and any status without a case above.
    default:
      outcome.advice =
          "The grouping stopped unexpectedly: try again, or tell whoever runs this server.";
  }
  if (partial) outcome.advice += " What was written before it stopped can be downloaded.";
  return outcome;
}

// The text begins with a comma, so the caller's object must already have a member, and the caller
// writes the closing brace.
void AppendOutcomeJson(const BatchOutcome& outcome, std::string* json) {
  *json += ",\"Level\":";
  AppendJsonString(json, outcome.level);
  *json += ",\"Headline\":";
  AppendJsonString(json, outcome.headline);
  *json += ",\"Advice\":";
  AppendJsonString(json, outcome.advice);
  *json += ",\"Warnings\":[";
  for (size_t i = 0; i < outcome.warnings.size(); ++i) {
    if (i > 0) *json += ',';
    AppendJsonString(json, outcome.warnings[i]);
  }
  *json += ']';
  // Leaving "Counts" out lets a reader tell a run without a summary from one that read 0 episodes.
  if (!outcome.counted) return;
  // The names go in unescaped, which holds for the two literals passed below.
  const auto counts = [json](const char* name, uint64_t read, uint64_t grouped, uint64_t failed) {
    *json += std::string("\"") + name + "\":{\"Read\":" + std::to_string(read) +
             ",\"Grouped\":" + std::to_string(grouped) + ",\"Failed\":" + std::to_string(failed) +
             "}";
  };
  *json += ",\"Counts\":{";
  counts("Spells", outcome.spellsRead, outcome.spellsGrouped, outcome.spellsFailed);
  *json += ',';
  counts("Episodes", outcome.episodesRead, outcome.episodesGrouped, outcome.episodesFailed);
  *json += '}';
}

}  // namespace zeb
