/*
 * Turns grouping responses into counts and lays those counts out as text or JSON. For a record,
 * SetRecord stores the line and id, then CountResponse walks the response and its episodes, adding
 * to the counters and, through CountError, to the error table and its examples. Nothing here
 * locks, and even a lookup rewrites the shared key_, so a RunStats belongs to one thread until
 * Merge folds it into another. Both formatters only read the finished figures, and they sort the
 * hash tables first so that equal counts give equal output.
 */
#include "host/run_summary.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "host/cli.h"

namespace zeb {
namespace {

// A missing member and one that is not a string both give an empty view, so callers cannot tell
// them from an empty string. The view points into the JSON value and is valid only as long as that
// value is unchanged.
std::string_view StringMember(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string_view();
  return std::string_view(it->value.GetString(), it->value.GetStringLength());
}

// Null means the member is absent; a member that is present may still have any JSON type, so
// callers test the type before reading it.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// Only a literal true counts as success: a missing "Success", or one holding a string or number,
// makes the spell or episode count as failed.
bool SuccessOf(const rapidjson::Value& object) {
  const rapidjson::Value* success = Member(object, "Success");
  return success != nullptr && success->IsBool() && success->GetBool();
}

// A non-empty "DominantServiceLine" or a non-empty text in "ServiceLine".
bool HasServiceLine(const rapidjson::Value& episode) {
  if (!StringMember(episode, "DominantServiceLine").empty()) return true;
  const rapidjson::Value* list = Member(episode, "ServiceLine");
  if (list == nullptr || !list->IsArray()) return false;
  for (const rapidjson::Value& line : list->GetArray()) {
    // Empty strings and items of other types do not count, so a list such as ["", null] is still
    // no service line.
    if (line.IsString() && line.GetStringLength() > 0) return true;
  }
  return false;
}

// Largest count first, then by name.
std::vector<std::pair<std::string, uint64_t>> Ranked(
    const std::unordered_map<std::string, uint64_t>& counts) {
  std::vector<std::pair<std::string, uint64_t>> ranked(counts.begin(), counts.end());
  // Hash table order is unspecified, so the name breaks ties and makes the order repeatable.
  // Counts b=3, a=3, c=7 come out as c, a, b.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return ranked;
}

void IncrementKey(std::unordered_map<std::string, uint64_t>& counts, const std::string& key) {
  auto it = counts.find(key);
  if (it != counts.end()) {
    ++it->second;
  } else {
    counts.emplace(key, 1);
  }
}

}  // namespace

// Call this before each record is counted. The line and id stay in force until the next call, so
// without it errors would be credited to the record before. An empty spellId lets CountResponse
// fill in the response's own "Id".
void RunStats::SetRecord(int64_t line, std::string_view spellId) {
  recordLine_ = line;
  recordId_.assign(spellId.data(), spellId.size());
}

// Keeps the list for one error sorted by line, without repeats and at most kExamples long,
// whatever order the records arrive in.
void RunStats::AddExample(const std::string& key) {
  // Without a positive input line there is nothing to point at, so the error is counted but gets
  // no example.
  if (recordLine_ <= 0) return;
  std::vector<Example>& list = examples[key];
  // The same record twice (two episodes with one error) is one example.
  for (const Example& example : list) {
    if (example.line == recordLine_) return;
  }
  if (list.size() >= kExamples && list.back().line < recordLine_) return;
  Example example{recordLine_, recordId_};
  list.insert(std::upper_bound(list.begin(), list.end(), example,
                               [](const Example& a, const Example& b) { return a.line < b.line; }),
              std::move(example));
  if (list.size() > kExamples) list.pop_back();
}

// An error object lacking both texts arrives as two empty views and is still counted, under the
// key ": ". Building the key in key_ reuses its buffer instead of allocating a string for every
// error.
void RunStats::CountError(std::string_view field, std::string_view message) {
  key_.assign(field.data(), field.size()).append(": ").append(message.data(), message.size());
  IncrementKey(errors, key_);
  AddExample(key_);
}

void RunStats::CountNpoc(std::string_view value) {
  key_.assign(value.data(), value.size());
  IncrementKey(npoc, key_);
}

void RunStats::CountSpellErrors(const rapidjson::Value& errorList) {
  // Anything but an array is ignored, and so are array items that are not objects, so an odd
  // "Errors" value adds no counts.
  if (!errorList.IsArray()) return;
  for (const rapidjson::Value& error : errorList.GetArray()) {
    if (error.IsObject()) CountError(StringMember(error, "Field"), StringMember(error, "Message"));
  }
}

// Each response adds one to spellsRead and one to either spellsGrouped or spellsFailed, so here
// the two always add up to the first. Episodes follow the same rule. A spell that failed still has
// its errors and episodes counted.
void RunStats::CountResponse(const rapidjson::Value& response, NpocLevel level) {
  ++spellsRead;
  if (!response.IsObject()) {
    ++spellsFailed;
    return;
  }
  ++(SuccessOf(response) ? spellsGrouped : spellsFailed);
  // This must come before any errors are counted, because AddExample copies recordId_ into the
  // example.
  if (recordId_.empty()) {
    const std::string_view id = StringMember(response, "Id");
    recordId_.assign(id.data(), id.size());
  }
  if (const rapidjson::Value* errorList = Member(response, "Errors")) CountSpellErrors(*errorList);
  if (level == NpocLevel::Spell) {
    // Member is used rather than StringMember so that an empty DominantNpoc is counted as a value
    // of its own, while an absent one is not counted at all.
    if (const rapidjson::Value* npocValue = Member(response, "DominantNpoc"); npocValue && npocValue->IsString()) {
      CountNpoc(std::string_view(npocValue->GetString(), npocValue->GetStringLength()));
    }
  }
  const rapidjson::Value* episodes = Member(response, "Episodes");
  if (episodes == nullptr || !episodes->IsArray()) return;
  for (const rapidjson::Value& episode : episodes->GetArray()) {
    ++episodesRead;
    // An episode that is not an object has no members to look up, but it still counts as read and
    // failed.
    if (!episode.IsObject()) {
      ++episodesFailed;
      continue;
    }
    const bool grouped = SuccessOf(episode);
    ++(grouped ? episodesGrouped : episodesFailed);
    // Failed episodes are left out, so this figure shows only those that succeeded and still got
    // no service line.
    if (grouped && !HasServiceLine(episode)) ++episodesWithoutServiceLine;
    if (const rapidjson::Value* errorList = Member(episode, "Errors")) CountSpellErrors(*errorList);
    if (const rapidjson::Value* dominant = Member(episode, "DominantServiceLine"); dominant && dominant->IsString()) {
      key_.assign(dominant->GetString(), dominant->GetStringLength());
      IncrementKey(dominantServiceLines, key_);
    }
    if (const rapidjson::Value* lines = Member(episode, "ServiceLine"); lines && lines->IsArray()) {
      // Each code in the list is counted, so an episode with three codes adds three, and the sum
      // of serviceLines can exceed the number of episodes.
      for (const rapidjson::Value& line : lines->GetArray()) {
        if (!line.IsString()) continue;
        key_.assign(line.GetString(), line.GetStringLength());
        IncrementKey(serviceLines, key_);
      }
    }
    if (level == NpocLevel::Episode) {
      if (const rapidjson::Value* npocValue = Member(episode, "DominantNpoc"); npocValue && npocValue->IsString()) {
        CountNpoc(std::string_view(npocValue->GetString(), npocValue->GetStringLength()));
      }
    }
  }
}

// Adds the other's counts to this one and leaves other unchanged. The current record and key_ are
// not merged, as they matter only while counting.
void RunStats::Merge(const RunStats& other) {
  spellsRead += other.spellsRead;
  spellsGrouped += other.spellsGrouped;
  spellsFailed += other.spellsFailed;
  episodesRead += other.episodesRead;
  episodesGrouped += other.episodesGrouped;
  episodesFailed += other.episodesFailed;
  inputErrors += other.inputErrors;
  episodesWithoutServiceLine += other.episodesWithoutServiceLine;
  valuesTrimmed += other.valuesTrimmed;
  valuesUppercased += other.valuesUppercased;
  spellsOutOfOrder += other.spellsOutOfOrder;
  for (const std::string& id : other.outOfOrderIds) {
    // The total above is summed in full, but only the first ids are kept, so which ones are shown
    // depends on the order of the Merge calls.
    if (outOfOrderIds.size() < kOutOfOrderShown) outOfOrderIds.push_back(id);
  }
  for (const auto& [key, count] : other.errors) errors[key] += count;
  for (const auto& [key, count] : other.npoc) npoc[key] += count;
  for (const auto& [key, count] : other.serviceLines) serviceLines[key] += count;
  for (const auto& [key, count] : other.dominantServiceLines) dominantServiceLines[key] += count;
  for (const auto& [key, list] : other.examples) {
    // Each side holds its own earliest kExamples records, which is enough: a record among the
    // earliest of both together is also among the earliest of its own side.
    std::vector<Example>& mine = examples[key];
    mine.insert(mine.end(), list.begin(), list.end());
    std::sort(mine.begin(), mine.end(), [](const Example& a, const Example& b) { return a.line < b.line; });
    mine.erase(std::unique(mine.begin(), mine.end(),
                           [](const Example& a, const Example& b) { return a.line == b.line; }),
               mine.end());
    if (mine.size() > kExamples) mine.resize(kExamples);
  }
}

std::string OutOfOrderIdsShown(const RunStats& stats) {
  std::string ids;
  for (const std::string& id : stats.outOfOrderIds) ids += (ids.empty() ? "" : ", ") + id;
  // The count covers every such spell and the list only the first few, so a larger count means
  // some are left out: 7 spells with ids A to E give "A, B, C, D, E, ...".
  if (stats.spellsOutOfOrder > stats.outOfOrderIds.size()) ids += ", ...";
  return ids;
}

// The first line and the spell and episode counts are always written; the other lines appear only
// when they have something to tell.
std::string FormatSummaryText(const RunStats& stats, const RunInfo& info) {
  constexpr size_t kShown = 10;
  char line[256];
  std::string text;
  std::snprintf(line, sizeof line, "zeb: %s%s in %.1f s", info.input == "-" ? "standard input" : info.input.c_str(),
                info.interrupted ? " INTERRUPTED" : "", info.seconds);
  text += line;
  // Guards the division below. The rate is cut to a whole number: 1000 spells in 3 s show as 333.
  if (info.seconds > 0) {
    text += " (" + WithThousands(static_cast<unsigned long long>(stats.spellsRead / info.seconds)) +
            " spells/s, " + std::to_string(info.threads) + (info.threads == 1 ? " thread)" : " threads)");
  }
  text += "\n";
  text += "  spells:   " + WithThousands(stats.spellsRead) + " read, " + WithThousands(stats.spellsGrouped) +
          " grouped, " + WithThousands(stats.spellsFailed) + " failed\n";
  text += "  episodes: " + WithThousands(stats.episodesRead) + " read, " + WithThousands(stats.episodesGrouped) +
          " grouped, " + WithThousands(stats.episodesFailed) + " failed\n";
  if (info.interrupted) {
    text += "  (the counts are of the records written, up to input line " + std::to_string(info.lastLine) + ")\n";
  }
  if (stats.episodesWithoutServiceLine > 0) {
    text += "  grouped episodes without a service line: " + WithThousands(stats.episodesWithoutServiceLine) + "\n";
  }
  if (stats.inputErrors > 0) {
    text += "  input records that could not be read: " + WithThousands(stats.inputErrors) + "\n";
  }
  // The sum only tests whether either count is above zero. It is not a number of values, since one
  // value may be in both counts.
  if (stats.valuesTrimmed + stats.valuesUppercased > 0) {
    text += "  values sent otherwise than written: " + WithThousands(stats.valuesTrimmed) +
            " trimmed of spaces, " + WithThousands(stats.valuesUppercased) + " upper-cased (--as-written sends them as they are)\n";
  }
  if (stats.spellsOutOfOrder > 0) {
    text += "  spells whose rows are not consecutive (grouped as separate spells): " +
            WithThousands(stats.spellsOutOfOrder) + " (" + OutOfOrderIdsShown(stats) + ")\n";
  }
  // Borrows the line buffer declared above for the count column; an empty table writes nothing,
  // not even its heading.
  auto list = [&text, &line](const char* heading, const std::unordered_map<std::string, uint64_t>& counts,
                      const char* emptyName) {
    if (counts.empty()) return;
    text += std::string("  ") + heading + ":\n";
    const auto ranked = Ranked(counts);
    for (size_t i = 0; i < ranked.size() && i < kShown; ++i) {
      const std::string name = ranked[i].first.empty() ? emptyName : ranked[i].first;
      // Only the count goes through the fixed buffer. The name is appended to the string
      // afterwards, so a long error message is not cut.
      std::snprintf(line, sizeof line, "  %10s  ", WithThousands(ranked[i].second).c_str());
      text += line + name + "\n";
    }
    if (ranked.size() > kShown) {
      // The indent equals the two spaces, ten-wide count and two spaces above, so this lines up
      // with the names. With 13 entries, 10 are listed and this says 3 more.
      text += "              (" + std::to_string(ranked.size() - kShown) + " more in --summary FILE)\n";
    }
  };
  list("most frequent errors", stats.errors, "");
  // The joined heading is a temporary that lives until the call ends, which is long enough because
  // list copies it into text at once.
  list(("DominantNpoc " + info.npocLabel).c_str(), stats.npoc, "(empty)");
  return text;
}

// Writes members in a fixed order. The writer takes a key and then its value inside an object, so
// each key call must be followed by exactly one value. Counts are written even when zero, while
// Mode, OutputFormat, LastInputLine, Plugin and Tables are left out when they do not apply.
std::string FormatSummaryJson(const RunStats& stats, const RunInfo& info) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  auto key = [&writer](const char* name) { writer.Key(name); };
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
  // Writes an array of small objects rather than one object keyed by name, so that the ranking is
  // carried by the array's order.
  auto ranked = [&](const char* name, const char* itemName,
                    const std::unordered_map<std::string, uint64_t>& table) {
    key(name);
    writer.StartArray();
    for (const auto& [item, count] : Ranked(table)) {
      writer.StartObject();
      key(itemName);
      // The length is passed so that the text is not taken to end at a null character inside it.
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
  if (info.interrupted) {
    key("LastInputLine");
    writer.Int64(info.lastLine);
  }
  key("Seconds");
  writer.Double(info.seconds);
  counts("Spells", stats.spellsRead, stats.spellsGrouped, stats.spellsFailed);
  counts("Episodes", stats.episodesRead, stats.episodesGrouped, stats.episodesFailed);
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
  for (const std::string& id : stats.outOfOrderIds) writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
  writer.EndArray();
  key("UnreadColumns");
  writer.StartArray();
  for (const std::string& column : info.unreadColumns) {
    writer.String(column.data(), static_cast<rapidjson::SizeType>(column.size()));
  }
  writer.EndArray();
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
    // An error counted without an input line has no entry in examples; it still gets an empty
    // "Examples" array, so the member is always there.
    if (auto it = stats.examples.find(error); it != stats.examples.end()) {
      for (const RunStats::Example& example : it->second) {
        writer.StartObject();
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
    // Splits at the first ": ", so a message may contain one itself: "Age: bad: x" gives the field
    // "Age" and the message "bad: x". A key without the separator counts wholly as a field, with
    // an empty message.
    const size_t colon = error.find(": ");
    // Adds the error's count rather than one, so errors that share a field are summed: "Age: a" 4
    // times and "Age: b" 2 times give Age 6.
    byField[error.substr(0, colon)] += count;
    byMessage[colon == std::string::npos ? std::string() : error.substr(colon + 2)] += count;
  }
  ranked("ErrorFields", "Field", byField);
  ranked("ErrorMessages", "Message", byMessage);
  ranked("DominantNpoc", "Value", stats.npoc);
  key("DominantNpocOf");
  text(info.npocLabel);
  ranked("DominantServiceLine", "Value", stats.dominantServiceLines);
  ranked("ServiceLines", "Value", stats.serviceLines);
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
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace zeb
