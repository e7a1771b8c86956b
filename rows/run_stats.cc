/*
 * Tallies what grouping gave: spells and episodes grouped or failed, errors by text, service lines
 * and npoc values, with a few example records per error. SetRecord names the record in hand, then
 * CountResponse walks its response, and the errors met on the way take that record's line, id and
 * input. Spells without an answer and rows that could not be read have their own counters, which
 * keep the same sums: read equals grouped plus failed, and each episode read adds one to
 * dominantServiceLines, under the empty key if it has none. Merge adds another tally to this one.
 */
#include "rows/run_stats.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zeb {
namespace {

// The view points into the parsed document and is good only as long as that is; a missing member
// and one that is not text both come back empty.
std::string_view StringMember(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string_view();
  return std::string_view(it->value.GetString(), it->value.GetStringLength());
}

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// A missing "Success", or one that is not a boolean, counts as a failure.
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
    if (line.IsString() && line.GetStringLength() > 0) return true;
  }
  return false;
}

void IncrementKey(std::unordered_map<std::string, uint64_t>& counts, const std::string& key) {
  // Looked up first, so that only a new key is copied into the map; callers reuse key_ as a
  // buffer.
  auto it = counts.find(key);
  if (it != counts.end()) {
    ++it->second;
  } else {
    counts.emplace(key, 1);
  }
}

// Input order: by input, then by line.
bool Before(const RunStats::Example& a, const RunStats::Example& b) {
  return a.input != b.input ? a.input < b.input : a.line < b.line;
}
bool SameRecord(const RunStats::Example& a, const RunStats::Example& b) {
  return a.input == b.input && a.line == b.line;
}

}  // namespace

void RunStats::SetRecord(int64_t line, std::string_view spellId) {
  recordLine_ = line;
  recordId_.assign(spellId.data(), spellId.size());
  // The lines of the new record's episodes have to be set after this call; without them its
  // episodes' errors fall back to the spell's line.
  episodeLines_.clear();
}

void RunStats::AddExample(const std::string& key) {
  // Without a line there is nothing to point at: the error is still counted, but gets no example.
  if (recordLine_ <= 0) return;
  std::vector<Example>& list = examples[key];
  Example example{recordLine_, recordId_, recordInput_};
  // The same record twice (two episodes with one error) is one example.
  for (const Example& seen : list) {
    if (SameRecord(seen, example)) return;
  }
  if (list.size() >= kExamples && Before(list.back(), example)) return;
  // std::move is only a cast here; the move happens inside insert, after upper_bound has compared
  // the example.
  list.insert(std::upper_bound(list.begin(), list.end(), example, Before), std::move(example));
  if (list.size() > kExamples) list.pop_back();
}

void RunStats::CountError(std::string_view field, std::string_view message) {
  // Errors are grouped by field and message alone, so the same message about many different values
  // is one entry.
  key_.assign(field.data(), field.size()).append(": ").append(message.data(), message.size());
  IncrementKey(errors, key_);
  ++errorsCounted;
  AddExample(key_);
}

void RunStats::CountNpoc(std::string_view value) {
  key_.assign(value.data(), value.size());
  IncrementKey(npoc, key_);
}

void RunStats::CountSpellErrors(const rapidjson::Value& errorList) {
  if (!errorList.IsArray()) return;
  for (const rapidjson::Value& error : errorList.GetArray()) {
    if (error.IsObject()) CountError(StringMember(error, "Field"), StringMember(error, "Message"));
  }
}

void RunStats::CountResponse(const rapidjson::Value& response, NpocLevel level) {
  ++spellsRead;
  // Still one spell, and at Spell level one empty npoc, so that the npoc counts add up to
  // spellsRead.
  if (!response.IsObject()) {
    ++spellsFailed;
    if (level == NpocLevel::Spell) CountNpoc(std::string_view());
    return;
  }
  ++(SuccessOf(response) ? spellsGrouped : spellsFailed);
  // Has to come before the errors are counted, because AddExample copies recordId_ into the
  // example.
  if (recordId_.empty()) {
    const std::string_view id = StringMember(response, "Id");
    recordId_.assign(id.data(), id.size());
  }
  if (const rapidjson::Value* errorList = Member(response, "Errors")) CountSpellErrors(*errorList);
  if (level == NpocLevel::Spell) CountNpoc(StringMember(response, "DominantNpoc"));
  const rapidjson::Value* episodes = Member(response, "Episodes");
  if (episodes == nullptr || !episodes->IsArray()) return;
  const int64_t spellLine = recordLine_;
  size_t index = 0;
  for (const rapidjson::Value& episode : episodes->GetArray()) {
    ++episodesRead;
    recordLine_ = index < episodeLines_.size() ? episodeLines_[index] : spellLine;
    // Advanced before the check below, so that an episode that is not an object uses up its line
    // and the later ones keep theirs.
    ++index;
    if (!episode.IsObject()) {
      ++episodesFailed;
      IncrementKey(dominantServiceLines, std::string());
      if (level == NpocLevel::Episode) CountNpoc(std::string_view());
      continue;
    }
    const bool grouped = SuccessOf(episode);
    ++(grouped ? episodesGrouped : episodesFailed);
    // Failed episodes are left out, so this counts only those grouped and yet without a service
    // line.
    if (grouped && !HasServiceLine(episode)) ++episodesWithoutServiceLine;
    if (const rapidjson::Value* errorList = Member(episode, "Errors")) CountSpellErrors(*errorList);
    const std::string_view dominant = StringMember(episode, "DominantServiceLine");
    key_.assign(dominant.data(), dominant.size());
    // One entry per episode, whereas serviceLines below takes one per text in the list and can add
    // up to more than the episodes.
    IncrementKey(dominantServiceLines, key_);
    if (const rapidjson::Value* lines = Member(episode, "ServiceLine"); lines && lines->IsArray()) {
      for (const rapidjson::Value& line : lines->GetArray()) {
        if (!line.IsString()) continue;
        key_.assign(line.GetString(), line.GetStringLength());
        IncrementKey(serviceLines, key_);
      }
    }
    if (level == NpocLevel::Episode) CountNpoc(StringMember(episode, "DominantNpoc"));
  }
  // Put back, so that whatever is counted next for this record points at the spell and not at its
  // last episode.
  recordLine_ = spellLine;
}

void RunStats::CountUnansweredSpell(NpocLevel level, uint64_t episodes) {
  ++spellsRead;
  ++spellsFailed;
  episodesRead += episodes;
  episodesFailed += episodes;
  // Without the test, a spell of no episodes would leave an empty key with a count of 0 in the
  // map.
  if (episodes > 0) dominantServiceLines[std::string()] += episodes;
  if (level == NpocLevel::Spell) npoc[std::string()] += 1;
  if (level == NpocLevel::Episode && episodes > 0) npoc[std::string()] += episodes;
}

void RunStats::CountUnreadRow(NpocLevel level) {
  ++episodesRead;
  ++episodesFailed;
  // The row adds a failed episode and an input error, but no spell, so at Spell level npoc stays
  // as it is.
  ++inputErrors;
  IncrementKey(dominantServiceLines, std::string());
  if (level == NpocLevel::Episode) IncrementKey(npoc, std::string());
}

void RunStats::Merge(const RunStats& other) {
  spellsRead += other.spellsRead;
  spellsGrouped += other.spellsGrouped;
  spellsFailed += other.spellsFailed;
  episodesRead += other.episodesRead;
  episodesGrouped += other.episodesGrouped;
  episodesFailed += other.episodesFailed;
  inputErrors += other.inputErrors;
  errorsCounted += other.errorsCounted;
  episodesWithoutServiceLine += other.episodesWithoutServiceLine;
  valuesTrimmed += other.valuesTrimmed;
  valuesUppercased += other.valuesUppercased;
  spellsOutOfOrder += other.spellsOutOfOrder;
  for (const std::string& id : other.outOfOrderIds) {
    // These ids follow the order of the Merge calls and stop at the limit; spellsOutOfOrder has
    // the full number.
    if (outOfOrderIds.size() < kOutOfOrderShown) outOfOrderIds.push_back(id);
  }
  if (inputs.size() < other.inputs.size()) inputs.resize(other.inputs.size());
  for (size_t i = 0; i < other.inputs.size(); ++i) {
    InputCounts& mine = inputs[i];
    const InputCounts& theirs = other.inputs[i];
    mine.rows += theirs.rows;
    mine.spells += theirs.spells;
    mine.episodesGrouped += theirs.episodesGrouped;
    mine.episodesFailed += theirs.episodesFailed;
    mine.errors += theirs.errors;
  }
  for (const auto& [key, count] : other.errors) errors[key] += count;
  for (const auto& [key, count] : other.npoc) npoc[key] += count;
  for (const auto& [key, count] : other.serviceLines) serviceLines[key] += count;
  for (const auto& [key, count] : other.dominantServiceLines) dominantServiceLines[key] += count;
  for (const auto& [key, list] : other.examples) {
    std::vector<Example>& mine = examples[key];
    mine.insert(mine.end(), list.begin(), list.end());
    std::sort(mine.begin(), mine.end(), Before);
    // unique drops only neighbours, hence the sort first. Both lists hold the earliest records of
    // their side, so the first kExamples of the two together are the earliest overall.
    mine.erase(std::unique(mine.begin(), mine.end(), SameRecord), mine.end());
    if (mine.size() > kExamples) mine.resize(kExamples);
  }
}

void RunStats::CountInput(uint32_t input, uint64_t rows, const InputCounts& before) {
  if (inputs.size() <= input) inputs.resize(input + 1);
  InputCounts& counts = inputs[input];
  counts.rows += rows;
  // The input's share is the growth since `before`: 10 spells then and 13 now give 3. `before`
  // must hold this object's own totals from just before the input's records were counted; its rows
  // are not read.
  counts.spells += spellsRead - before.spells;
  counts.episodesGrouped += episodesGrouped - before.episodesGrouped;
  counts.episodesFailed += episodesFailed - before.episodesFailed;
  counts.errors += errorsCounted - before.errors;
}

std::string OutOfOrderIdsShown(const RunStats& stats) {
  std::string ids;
  for (const std::string& id : stats.outOfOrderIds) ids += (ids.empty() ? "" : ", ") + id;
  // Tells that more spells were counted than ids kept: 5 counted with A, B and C kept gives "A, B,
  // C, ...".
  if (stats.spellsOutOfOrder > stats.outOfOrderIds.size()) ids += ", ...";
  return ids;
}

}  // namespace zeb
