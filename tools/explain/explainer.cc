/*
 * Runs one request through the grouping code with a recorder attached and fills a SpellTrail with
 * what happened. ExplainRequest first parses the request itself, to list the episodes and find the
 * mode; Run then groups it, repeating with a larger buffer when the response did not fit, and
 * ReadSpellErrors reads that response. The order key filter comes next and the service line query
 * last, because the query stores pointers into the walks that the filter moves. Those pointers,
 * and the ones into the mode's tables, are borrowed.
 */
#include "tools/explain/explainer.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <vector>

#include "plugin/request_handler.h"
#include "tools/explain/trail_recorder.h"

namespace zeb {
namespace {

// What the explanation reads of a mode's bindings.
struct ExplainedBindings {
  const CodeToGroupLookup* lookup = nullptr;
  const IdentificationTable* table = nullptr;
  const ServiceLineTable* outputCodes = nullptr;
  std::string_view dominantPrefix;  // the dominant is looked up as prefix + code
};

// Without a mode the pointers stay null and the prefix empty; Query and Answers test for that.
ExplainedBindings BindingsOf(const IModeProcessor* mode) {
  if (mode == nullptr) return ExplainedBindings();
  const ModeBindings& bound = mode->Bindings();
  return {&bound.lookup(), bound.identifier().table(), bound.outputCodeTable(),
          mode->Declaration().dominantPrefix};
}

// Runs the request with the recorder until the response fits the buffer; a
// run that did not fit is recorded afresh, since grouping is deterministic.
void Run(const Processor& processor, const std::string& request, const ExplainedBindings& bindings,
         SpellTrail* trail) {
  // Only index and id, set before the run, are carried into each attempt; whatever an earlier
  // attempt recorded in the episodes is dropped.
  const std::vector<EpisodeTrail> fresh = std::move(trail->episodes);
  std::vector<char> buffer(size_t{1} << 16);
  for (;;) {
    trail->episodes.clear();
    for (const EpisodeTrail& episode : fresh) {
      EpisodeTrail& copy = trail->episodes.emplace_back();
      copy.index = episode.index;
      copy.id = episode.id;
    }
    TrailRecorder recorder(*trail, bindings.lookup);
    const int32_t result =
        ProcessRequest(processor.modes(), request.c_str(), buffer.data(), buffer.size(), &recorder);
    trail->result = result;
    // Below the capacity means the whole response and its zero byte fit.
    if (result >= 0 && static_cast<uint64_t>(result) < buffer.size()) {
      // The result counts the zero byte: 11 stands for 10 characters, and 0 gives an empty
      // response.
      trail->response.assign(buffer.data(), result > 0 ? static_cast<size_t>(result) - 1 : 0);
      return;
    }
    if (result < 0) {  // beyond what a count can hold
      trail->response.clear();
      return;
    }
    // A response of 70000 bytes does not fit the first 65536; the next buffer has 70002, so the
    // strict comparison above then succeeds.
    buffer.assign(static_cast<size_t>(result) + 2, '\0');
  }
}

// The spell's own "Errors", read back from the response.
void ReadSpellErrors(SpellTrail* trail) {
  rapidjson::Document response;
  response.Parse(trail->response.c_str());
  if (response.HasParseError() || !response.IsObject()) return;
  const auto errors = response.FindMember("Errors");
  if (errors == response.MemberEnd() || !errors->value.IsArray()) return;
  for (const rapidjson::Value& error : errors->value.GetArray()) {
    if (!error.IsObject()) continue;
    ShownError shown;
    // A member that is absent or not a string becomes empty text and does not drop the error.
    const auto text = [&](const char* name) {
      const auto member = error.FindMember(name);
      return member != error.MemberEnd() && member->value.IsString()
                 ? std::string(member->value.GetString(), member->value.GetStringLength())
                 : std::string();
    };
    shown.field = text("Field");
    shown.message = text("Message");
    shown.value = text("Value");
    shown.index = text("Index");
    shown.section = text("Section");
    trail->errors.push_back(std::move(shown));
  }
}

// Whether the entry's service line is what the question names: the service
// line itself, or an output code it is mapped to.
bool Answers(const std::string& serviceLine, const std::string& code,
             const ExplainedBindings& bindings) {
  // The direct comparison needs no table. The table is asked twice at most: with a prefix "D",
  // service line "12" is looked up as "12" and then as "D12".
  if (serviceLine == code) return true;
  if (bindings.outputCodes == nullptr) return false;
  const std::string* outputCode = bindings.outputCodes->Find(serviceLine);
  if (outputCode != nullptr && *outputCode == code) return true;
  if (!bindings.dominantPrefix.empty()) {
    const std::string* prefixed =
        bindings.outputCodes->Find(std::string(bindings.dominantPrefix) + serviceLine);
    if (prefixed != nullptr && *prefixed == code) return true;
  }
  return false;
}

// The result points into episode.keys, so it holds only while that vector is left alone; null
// means that no walk of the key is recorded.
const KeyTrail* FindKey(const EpisodeTrail& episode, const std::string& key) {
  for (const KeyTrail& trail : episode.keys) {
    if (trail.key == key) return &trail;
  }
  return nullptr;
}

// Every entry of the table that yields the code, and what the walk did there.
ServiceLineQuery Query(const EpisodeTrail& episode, const std::string& code,
                       const ExplainOptions& options, const ExplainedBindings& bindings) {
  ServiceLineQuery query;
  query.code = code;
  if (bindings.table == nullptr) return query;
  for (const auto& [key, groups] : *bindings.table) {
    if (options.onlyKey && key != *options.onlyKey) continue;
    const KeyTrail* keyTrail = episode.identified ? FindKey(episode, key) : nullptr;
    for (size_t g = 0; g < groups.size(); ++g) {
      const RuleGroup& group = groups[g];
      for (size_t e = 0; e < group.entries.size(); ++e) {
        const GroupEntry& entry = group.entries[e];
        if (!Answers(entry.serviceLine, code, bindings)) continue;
        // Each service line is listed once, though each of its entries gets a place of its own.
        if (std::find(query.serviceLines.begin(), query.serviceLines.end(), entry.serviceLine) ==
            query.serviceLines.end()) {
          query.serviceLines.push_back(entry.serviceLine);
        }
        ServiceLinePlace& place = query.places.emplace_back();
        place.key = key;
        place.group = g + 1;
        place.entry = e + 1;
        place.ruleGroup = &group;
        place.groupEntry = &entry;
        place.keyTrail = keyTrail;
        // No walk to consult: the episode was not identified, or the key did not come up in it.
        if (keyTrail == nullptr) {
          place.outcome = PlaceOutcome::NotEvaluated;
          continue;
        }
        // The recorded groups match the table's by index and end where the walk stopped. With 2
        // recorded, an entry in the third group has g = 2 and was not reached.
        if (g >= keyTrail->groups.size()) {
          place.outcome = PlaceOutcome::NotReached;
          continue;
        }
        const GroupTrail& groupTrail = keyTrail->groups[g];
        place.gate = &groupTrail.gate;
        // The gate is tested before the entries, so that entries missing behind a failed gate are
        // put down to the gate and not reported as NotReached.
        if (!groupTrail.held) {
          place.outcome = PlaceOutcome::GateFailed;
        } else if (e >= groupTrail.entries.size()) {
          place.outcome = PlaceOutcome::NotReached;
        } else {
          place.rule = &groupTrail.entries[e].rule;
          place.outcome =
              groupTrail.entries[e].held ? PlaceOutcome::Identified : PlaceOutcome::RuleFailed;
          if (groupTrail.entries[e].held) query.identified = true;
        }
      }
    }
  }
  return query;
}

}  // namespace

void ExplainRequest(const Processor& processor, const std::string& request,
                    const ExplainOptions& options, SpellTrail* trail) {
  *trail = SpellTrail();
  // What the request holds, read by the plug-in's own parser.
  {
    SpellRecord spell;
    ParsedRequest parsed;
    trail->wellFormed = ParseRequest(request.c_str(), parsed, spell);
    trail->hasGroup = trail->wellFormed && parsed.hasGroup;
    trail->groupIsText = parsed.groupIsText;
    trail->group = parsed.group;
    if (const std::string* id = spell.FindField("Id")) trail->id = *id;
    // Without a group no episodes are listed here, so Run starts from an empty list.
    for (size_t i = 0; trail->hasGroup && i < spell.episodes.size(); ++i) {
      EpisodeTrail& episode = trail->episodes.emplace_back();
      episode.index = i;
      if (const std::string* id = spell.episodes[i].FindField("Id")) episode.id = *id;
    }
  }
  const IModeProcessor* mode = nullptr;
  // An unknown group, or one that is not text, leaves mode null; the request is still run, so that
  // the trail carries the response to it.
  if (trail->hasGroup && trail->groupIsText) {
    const auto it = processor.modes().find(std::string_view(trail->group));
    if (it != processor.modes().end()) mode = it->second;
  }
  trail->modeFound = mode != nullptr;
  const ExplainedBindings bindings = BindingsOf(mode);

  Run(processor, request, bindings, trail);
  ReadSpellErrors(trail);

  if (options.onlyKey) {
    trail->onlyKey = options.onlyKey;
    // Asks the table, not the walk: a key can exist there and still not come up in any episode.
    trail->onlyKeyFound = bindings.table != nullptr && bindings.table->count(*options.onlyKey) != 0;
    for (EpisodeTrail& episode : trail->episodes) {
      std::vector<KeyTrail> kept;
      for (KeyTrail& key : episode.keys) {
        if (key.key == *options.onlyKey) {
          kept.push_back(std::move(key));
        } else {
          episode.keysNotShown.push_back(key.key);
        }
      }
      episode.keys = std::move(kept);
    }
  }
  if (options.serviceLine && mode != nullptr) {
    for (EpisodeTrail& episode : trail->episodes) {
      // An episode that was not looked at gets no query, which differs from a query without
      // places.
      if (!episode.lookedAt) continue;
      episode.query = Query(episode, *options.serviceLine, options, bindings);
    }
  }
}

}  // namespace zeb
