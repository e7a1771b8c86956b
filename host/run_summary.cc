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

std::string_view StringMember(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string_view();
  return std::string_view(it->value.GetString(), it->value.GetStringLength());
}

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

bool SuccessOf(const rapidjson::Value& object) {
  const rapidjson::Value* success = Member(object, "Success");
  return success != nullptr && success->IsBool() && success->GetBool();
}

// Largest count first, then by name.
std::vector<std::pair<std::string, uint64_t>> Ranked(
    const std::unordered_map<std::string, uint64_t>& counts) {
  std::vector<std::pair<std::string, uint64_t>> ranked(counts.begin(), counts.end());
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

void RunStats::CountError(std::string_view field, std::string_view message) {
  key_.assign(field.data(), field.size()).append(": ").append(message.data(), message.size());
  IncrementKey(errors, key_);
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
  if (!response.IsObject()) {
    ++spellsFailed;
    return;
  }
  ++(SuccessOf(response) ? spellsGrouped : spellsFailed);
  if (const rapidjson::Value* errorList = Member(response, "Errors")) CountSpellErrors(*errorList);
  if (level == NpocLevel::Spell) {
    if (const rapidjson::Value* npocValue = Member(response, "DominantNpoc"); npocValue && npocValue->IsString()) {
      CountNpoc(std::string_view(npocValue->GetString(), npocValue->GetStringLength()));
    }
  }
  const rapidjson::Value* episodes = Member(response, "Episodes");
  if (episodes == nullptr || !episodes->IsArray()) return;
  for (const rapidjson::Value& episode : episodes->GetArray()) {
    ++episodesRead;
    if (!episode.IsObject()) {
      ++episodesFailed;
      continue;
    }
    ++(SuccessOf(episode) ? episodesGrouped : episodesFailed);
    if (const rapidjson::Value* errorList = Member(episode, "Errors")) CountSpellErrors(*errorList);
    if (level == NpocLevel::Episode) {
      if (const rapidjson::Value* npocValue = Member(episode, "DominantNpoc"); npocValue && npocValue->IsString()) {
        CountNpoc(std::string_view(npocValue->GetString(), npocValue->GetStringLength()));
      }
    }
  }
}

void RunStats::Merge(const RunStats& other) {
  spellsRead += other.spellsRead;
  spellsGrouped += other.spellsGrouped;
  spellsFailed += other.spellsFailed;
  episodesRead += other.episodesRead;
  episodesGrouped += other.episodesGrouped;
  episodesFailed += other.episodesFailed;
  inputErrors += other.inputErrors;
  for (const auto& [key, count] : other.errors) errors[key] += count;
  for (const auto& [key, count] : other.npoc) npoc[key] += count;
}

std::string FormatSummaryText(const RunStats& stats, const RunInfo& info) {
  constexpr size_t kShown = 10;
  char line[256];
  std::string text;
  std::snprintf(line, sizeof line, "zeb: %s in %.1f s", info.input == "-" ? "standard input" : info.input.c_str(),
                info.seconds);
  text += line;
  if (info.seconds > 0) {
    text += " (" + WithThousands(static_cast<unsigned long long>(stats.spellsRead / info.seconds)) +
            " spells/s, " + std::to_string(info.threads) + (info.threads == 1 ? " thread)" : " threads)");
  }
  text += "\n";
  text += "  spells:   " + WithThousands(stats.spellsRead) + " read, " + WithThousands(stats.spellsGrouped) +
          " grouped, " + WithThousands(stats.spellsFailed) + " failed\n";
  text += "  episodes: " + WithThousands(stats.episodesRead) + " read, " + WithThousands(stats.episodesGrouped) +
          " grouped, " + WithThousands(stats.episodesFailed) + " failed\n";
  if (stats.inputErrors > 0) {
    text += "  input records that could not be read: " + WithThousands(stats.inputErrors) + "\n";
  }
  auto list = [&text, &line](const char* heading, const std::unordered_map<std::string, uint64_t>& counts,
                      const char* emptyName) {
    if (counts.empty()) return;
    text += std::string("  ") + heading + ":\n";
    const auto ranked = Ranked(counts);
    for (size_t i = 0; i < ranked.size() && i < kShown; ++i) {
      const std::string name = ranked[i].first.empty() ? emptyName : ranked[i].first;
      std::snprintf(line, sizeof line, "  %10s  ", WithThousands(ranked[i].second).c_str());
      text += line + name + "\n";
    }
    if (ranked.size() > kShown) {
      text += "              (" + std::to_string(ranked.size() - kShown) + " more in --summary FILE)\n";
    }
  };
  list("most frequent errors", stats.errors, "");
  list(("DominantNpoc " + info.npocLabel).c_str(), stats.npoc, "(empty)");
  return text;
}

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
  key("Threads");
  writer.Int(info.threads);
  key("Seconds");
  writer.Double(info.seconds);
  counts("Spells", stats.spellsRead, stats.spellsGrouped, stats.spellsFailed);
  counts("Episodes", stats.episodesRead, stats.episodesGrouped, stats.episodesFailed);
  key("InputErrors");
  writer.Uint64(stats.inputErrors);
  ranked("Errors", "Error", stats.errors);
  ranked("DominantNpoc", "Value", stats.npoc);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace zeb
