/*
 * Turns summary JSON back into RunStats and RunInfo, and adds several such pairs into one.
 * MergeSummaries parses every part through ReadSummaryJson first, then compares them with the
 * first part unless forced, and only then adds them up. Data tied to a file or capped in length
 * (the table of inputs, examples, out-of-order ids) is joined by hand and cleared from the part
 * before RunStats::Merge takes the remaining counts. Examples refer to their file by its index in
 * inputNames, so the names, the table and those indices have to move together.
 */
#include "batch/summary_merge.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <utility>

#include "batch/summary_reading.h"
#include "rows/run_warnings.h"

namespace zeb {
namespace {

using report::Json;
using report::MemberOf;
using report::TextOf;

// A value that is not an unsigned 64-bit integer, such as -1, 2.5 or "7" in quotes, counts as 0
// and is not an error.
uint64_t CountOf(const Json& object, const char* name) {
  const Json& value = MemberOf(object, name);
  return value.IsUint64() ? value.GetUint64() : 0;
}

// Items that are not strings are skipped. The explicit length keeps a text whole even when it
// contains a NUL character.
std::vector<std::string> Texts(const Json& object, const char* name) {
  std::vector<std::string> texts;
  const Json& array = MemberOf(object, name);
  if (!array.IsArray()) return texts;
  for (const Json& item : array.GetArray()) {
    if (item.IsString()) texts.emplace_back(item.GetString(), item.GetStringLength());
  }
  return texts;
}

// Adds to what the map holds instead of overwriting it: two entries of the same name with counts 3
// and 4 give 7.
void ReadCounts(const Json& summary, const char* list, const char* itemName,
                std::unordered_map<std::string, uint64_t>* counts) {
  const Json& array = MemberOf(summary, list);
  if (!array.IsArray()) return;
  for (const Json& entry : array.GetArray()) {
    (*counts)[TextOf(entry, itemName)] += CountOf(entry, "Count");
  }
}

// Appends the texts of more not yet in list, in their order.
void AddNew(const std::vector<std::string>& more, std::vector<std::string>* list) {
  // The list is searched again after each append, so repeats within more are dropped as well.
  // Distinct depends on this, starting from an empty list.
  for (const std::string& text : more) {
    if (std::find(list->begin(), list->end(), text) == list->end()) list->push_back(text);
  }
}

// Joins the different texts of the parts, in their first order: one text
// when they agree.
std::string Distinct(const std::vector<std::string>& texts) {
  // For example, "csv", "jsonl", "csv" gives "csv, jsonl", while "csv", "csv" gives plain "csv".
  std::vector<std::string> distinct;
  AddNew(texts, &distinct);
  std::string joined;
  for (const std::string& text : distinct) joined += (joined.empty() ? "" : ", ") + text;
  return joined;
}

}  // namespace

Status ReadSummaryJson(const std::string& text, RunStats* stats, RunInfo* info) {
  rapidjson::Document summary;
  summary.Parse(text.c_str(), text.size());
  // Spells and Episodes are the only members required. The others fall back to a default when
  // absent or of another type: empty text or list, 0, false, or 1 for threads. IsObject is tested
  // before the members are looked up.
  if (summary.HasParseError() || !summary.IsObject() || !MemberOf(summary, "Spells").IsObject() ||
      !MemberOf(summary, "Episodes").IsObject()) {
    // Worded to follow "<path> is ", which MergeSummaries puts in front of it.
    return Status::Usage("not the summary of a zeb group run (--summary FILE)");
  }
  // Filled as locals and moved out at the end, so the caller's objects stay untouched when the
  // text is refused.
  RunStats s;
  RunInfo i;
  i.input = TextOf(summary, "Input");
  i.format = TextOf(summary, "Format");
  i.mode = TextOf(summary, "Mode");
  i.outputFormat = TextOf(summary, "OutputFormat");
  i.threads = MemberOf(summary, "Threads").IsInt() ? MemberOf(summary, "Threads").GetInt() : 1;
  i.interrupted = MemberOf(summary, "Interrupted").IsTrue();
  if (MemberOf(summary, "LastInputLine").IsInt64())
    i.lastLine = MemberOf(summary, "LastInputLine").GetInt64();
  if (MemberOf(summary, "Seconds").IsNumber()) i.seconds = MemberOf(summary, "Seconds").GetDouble();
  i.startedAt = TextOf(summary, "StartedAt");
  const Json& spells = MemberOf(summary, "Spells");
  const Json& episodes = MemberOf(summary, "Episodes");
  s.spellsRead = CountOf(spells, "Read");
  s.spellsGrouped = CountOf(spells, "Grouped");
  s.spellsFailed = CountOf(spells, "Failed");
  s.episodesRead = CountOf(episodes, "Read");
  s.episodesGrouped = CountOf(episodes, "Grouped");
  s.episodesFailed = CountOf(episodes, "Failed");
  s.inputErrors = CountOf(summary, "InputErrors");
  s.episodesWithoutServiceLine = CountOf(summary, "EpisodesWithoutServiceLine");
  s.valuesTrimmed = CountOf(summary, "ValuesTrimmed");
  s.valuesUppercased = CountOf(summary, "ValuesUppercased");
  s.spellsOutOfOrder = CountOf(summary, "SpellsOutOfOrder");
  s.outOfOrderIds = Texts(summary, "OutOfOrderSpellIds");
  i.unreadColumns = Texts(summary, "UnreadColumns");
  i.columnsReadAs = Texts(summary, "ColumnsReadAs");
  // The condensed list is worked out again from the full one, not read from the document.
  i.columnsReadAsShown = ColumnReadingsCondensed(i.columnsReadAs);
  i.lastInputName = TextOf(summary, "LastInputFile");
  // A run of several inputs: its table by file, which the examples name.
  const Json& files = MemberOf(summary, "Files");
  // Names and counts are appended in the same pass, so inputs[n] belongs to inputNames[n]. This
  // has to run before the errors are read, because their examples look up file names in
  // inputNames.
  if (files.IsArray()) {
    for (const Json& file : files.GetArray()) {
      i.inputNames.push_back(TextOf(file, "File"));
      const Json& episodes = MemberOf(file, "Episodes");
      s.inputs.push_back({CountOf(file, "Rows"), CountOf(file, "Spells"),
                          CountOf(episodes, "Grouped"), CountOf(episodes, "Failed"),
                          CountOf(file, "Errors")});
    }
  }
  const Json& errors = MemberOf(summary, "Errors");
  if (errors.IsArray()) {
    for (const Json& error : errors.GetArray()) {
      const std::string name = TextOf(error, "Error");
      s.errors[name] += CountOf(error, "Count");
      // The total is rebuilt from the entries: errors counted 3 and 4 times give errorsCounted 7.
      s.errorsCounted += CountOf(error, "Count");
      const Json& examples = MemberOf(error, "Examples");
      if (!examples.IsArray()) continue;
      std::vector<RunStats::Example>& list = s.examples[name];
      for (const Json& example : examples.GetArray()) {
        const Json& line = MemberOf(example, "Line");
        const std::string file = TextOf(example, "File");
        // Turns the example's file name back into an index: with a.csv and b.csv in the table,
        // "b.csv" becomes 1. No name, or one not in the table, gives 0, which is the right index
        // for a summary of a single input.
        const auto named = std::find(i.inputNames.begin(), i.inputNames.end(), file);
        list.push_back({line.IsInt64() ? line.GetInt64() : 0, TextOf(example, "SpellId"),
                        file.empty() || named == i.inputNames.end()
                            ? 0u
                            : static_cast<uint32_t>(named - i.inputNames.begin())});
      }
    }
  }
  ReadCounts(summary, "DominantNpoc", "Value", &s.npoc);
  i.npocLabel = TextOf(summary, "DominantNpocOf");
  ReadCounts(summary, "DominantServiceLine", "Value", &s.dominantServiceLines);
  ReadCounts(summary, "ServiceLines", "Value", &s.serviceLines);
  const Json& names = MemberOf(summary, "ServiceLineNames");
  if (names.IsObject()) {
    for (const auto& member : names.GetObject()) {
      if (member.value.IsString())
        i.serviceLineNames[member.name.GetString()] = member.value.GetString();
    }
  }
  const Json& host = MemberOf(summary, "Host");
  i.hostVersion = TextOf(host, "Version");
  i.hostPackage = TextOf(host, "Package");
  const Json& plugin = MemberOf(summary, "Plugin");
  i.pluginName = TextOf(plugin, "Name");
  i.pluginVersion = TextOf(plugin, "Version");
  const Json& tables = MemberOf(summary, "Tables");
  i.tablesDirectory = TextOf(tables, "Directory");
  i.tablesBundled = MemberOf(tables, "Bundled").IsTrue();
  i.tablesFingerprint = TextOf(tables, "Fingerprint");
  const Json& parts = MemberOf(summary, "Parts");
  // Present when the summary was itself merged; MergeSummaries needs these entries to carry the
  // original parts forward.
  if (parts.IsArray()) {
    for (const Json& part : parts.GetArray()) {
      i.parts.push_back({TextOf(part, "Summary"), TextOf(part, "Input"), TextOf(part, "StartedAt"),
                         CountOf(part, "SpellsRead"), CountOf(part, "EpisodesRead")});
    }
  }
  *stats = std::move(s);
  *info = std::move(i);
  return Status();
}

Status MergeSummaries(const std::vector<SummaryPart>& parts, bool force, RunStats* stats,
                      RunInfo* info) {
  // The code below calls front() on the parts, so an empty list has to be turned away here.
  if (parts.empty()) return Status::Usage("give the summaries to merge");
  std::vector<RunStats> partStats(parts.size());
  std::vector<RunInfo> partInfo(parts.size());
  for (size_t p = 0; p < parts.size(); ++p) {
    // Force does not help here: one text that is no summary ends the whole merge.
    if (Status read = ReadSummaryJson(parts[p].text, &partStats[p], &partInfo[p]); !read.ok())
      return Status::Usage(parts[p].path + " is " + read.message());
  }
  const RunInfo& first = partInfo.front();
  // Comparing each part with the first is enough to show that all agree. The loop still starts at
  // 0, because the first part must also be checked for an interrupted run.
  if (!force) {
    for (size_t p = 0; p < parts.size(); ++p) {
      const RunInfo& part = partInfo[p];
      const std::string also = " (--force merges them all the same)";
      if (part.mode != first.mode) {
        return Status::Usage(parts[p].path + " is of the mode " +
                             (part.mode.empty() ? "of each request (JSON Lines)" : part.mode) +
                             ", " + parts.front().path + " of " +
                             (first.mode.empty() ? "each request's (JSON Lines)" : first.mode) +
                             ": their counts are not of the same records" + also);
      }
      if (part.tablesFingerprint != first.tablesFingerprint) {
        return Status::Usage(parts[p].path + " was grouped with other tables than " +
                             parts.front().path + " (fingerprint " + part.tablesFingerprint +
                             ", not " + first.tablesFingerprint + ")" + also);
      }
      if (part.interrupted) {
        return Status::Usage(parts[p].path +
                             " is of a run that was interrupted: it counts only the records "
                             "written before it stopped" +
                             also);
      }
    }
  }

  RunStats s;
  // Whatever is not cleared or set again below stays as the first part has it: the host, the
  // plug-in, the tables directory, the start time and the DominantNpoc label.
  RunInfo i = first;
  // The loop below visits the first part too, so its lists and seconds have to be emptied or they
  // would enter twice: parts of 10 and 20 seconds would give 40 instead of 30.
  i.parts.clear();
  i.inputNames.clear();
  i.lastInputName.clear();
  i.columnsReadAs.clear();
  i.columnsReadAsShown.clear();
  i.unreadColumns.clear();
  i.serviceLineNames.clear();
  i.seconds = 0;
  i.interrupted = false;
  std::vector<std::string> formats, outputFormats, fingerprints, modes;
  for (size_t p = 0; p < parts.size(); ++p) {
    RunStats& part = partStats[p];
    const RunInfo& partOf = partInfo[p];
    // The parts' inputs one after the other, as one run of them all has
    // them: a part of one input is one file of the table, its rows those a
    // run counts (CSV rows are episodes read, JSON Lines requests spells).
    const uint32_t firstInput = static_cast<uint32_t>(i.inputNames.size());
    if (partOf.inputNames.empty()) {
      i.inputNames.push_back(partOf.input);
      s.inputs.push_back({partOf.format == "csv" ? part.episodesRead : part.spellsRead,
                          part.spellsRead, part.episodesGrouped, part.episodesFailed,
                          part.errorsCounted});
    } else {
      // Names and counts are appended together to keep both lists in step.
      i.inputNames.insert(i.inputNames.end(), partOf.inputNames.begin(), partOf.inputNames.end());
      s.inputs.insert(s.inputs.end(), part.inputs.begin(), part.inputs.end());
    }
    // Already copied into s, so Merge must find none left to add.
    part.inputs.clear();
    // The examples: the first of the parts in their order, as that run
    // finds them.
    for (auto& [error, list] : part.examples) {
      std::vector<RunStats::Example>& mine = s.examples[error];
      for (RunStats::Example& example : list) {
        // The limit holds for each error over all parts together, so earlier parts fill the places
        // first.
        if (mine.size() >= RunStats::kExamples) break;
        // Moves the index from the part's own table to the merged one: with firstInput 2, an
        // example of the part's file 1 now refers to file 3.
        example.input += firstInput;
        mine.push_back(example);
      }
    }
    part.examples.clear();
    for (const std::string& id : part.outOfOrderIds) {
      // The merged list keeps the same limit as a single run's, again with earlier parts first.
      if (s.outOfOrderIds.size() < RunStats::kOutOfOrderShown) s.outOfOrderIds.push_back(id);
    }
    part.outOfOrderIds.clear();
    // Called once the lists joined by hand are empty. The part's own spellsRead and episodesRead
    // are still read further down, for its entry in the list of parts.
    s.Merge(part);
    formats.push_back(partOf.format);
    outputFormats.push_back(partOf.outputFormat);
    fingerprints.push_back(partOf.tablesFingerprint);
    modes.push_back(partOf.mode);
    AddNew(partOf.unreadColumns, &i.unreadColumns);
    AddNew(partOf.columnsReadAs, &i.columnsReadAs);
    // insert leaves existing keys alone, so when parts describe a service line differently the
    // earliest description stays.
    i.serviceLineNames.insert(partOf.serviceLineNames.begin(), partOf.serviceLineNames.end());
    i.seconds += partOf.seconds;
    // Seconds add up but threads do not: parts run with 4 and 8 threads give 8.
    i.threads = std::max(i.threads, partOf.threads);
    // Reached only with force. If several parts were interrupted, the last of them sets the line
    // and the file name; a part of one input has no lastInputName, so its input is used.
    if (partOf.interrupted) {
      i.interrupted = true;
      i.lastLine = partOf.lastLine;
      i.lastInputName = partOf.lastInputName.empty() ? partOf.input : partOf.lastInputName;
    }
    // A merged summary's own parts are parts of this one.
    if (!partOf.parts.empty()) {
      // Keeps the list flat: a summary merged of three months, merged with a fourth, lists four
      // parts and not two.
      i.parts.insert(i.parts.end(), partOf.parts.begin(), partOf.parts.end());
    } else {
      i.parts.push_back(
          {parts[p].path, partOf.input, partOf.startedAt, part.spellsRead, part.episodesRead});
    }
  }
  i.columnsReadAsShown = ColumnReadingsCondensed(i.columnsReadAs);
  // Named as a run of several inputs names them; one input stays itself.
  if (i.inputNames.size() > 1) {
    i.input = std::to_string(i.inputNames.size()) + " files";
  } else {
    i.input = i.inputNames.front();
    i.inputNames.clear();
    s.inputs.clear();
    i.lastInputName.clear();
  }
  // Formats are not compared above, so they can differ without force. Modes and fingerprints can
  // differ here only when force let them through, and then each distinct one is listed.
  i.format = Distinct(formats);
  i.outputFormat = Distinct(outputFormats);
  i.tablesFingerprint = Distinct(fingerprints);
  i.mode = Distinct(modes);
  *stats = std::move(s);
  *info = std::move(i);
  return Status();
}

}  // namespace zeb
