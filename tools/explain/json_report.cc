/*
 * Writes a finished SpellTrail as one indented JSON object. JsonReport writes the request, the row
 * positions when the spell's rows are not consecutive, the episodes and the spell's result,
 * handing the larger parts to functions that open and close their own objects and arrays. They
 * share one JsonOut, a thin layer over a single rapidjson writer, so the order of calls is the
 * order of the output and each Start needs its End. A value that does not apply is mostly written
 * as null, so that its key stays present; a few keys appear only in the cases that need them.
 */
#include "tools/explain/json_report.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <limits>

#include "tools/explain/text_report.h"

namespace zeb {
namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// Holds the writer by reference, so the writer must outlive it. Inside an object a value needs its
// key first; Text(text) and StartObject() without a key serve array elements and values whose key
// is already written.
class JsonOut {
 public:
  explicit JsonOut(Writer& w) : w_(w) {}

  void Key(const char* key) { w_.Key(key); }
  void Text(const std::string& text) {
    // Given with its length, so a zero byte inside the text does not cut it short.
    w_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  }
  void Text(const char* key, const std::string& text) {
    Key(key);
    Text(text);
  }
  void Bool(const char* key, bool value) {
    Key(key);
    w_.Bool(value);
  }
  void Int(const char* key, int64_t value) {
    Key(key);
    w_.Int64(value);
  }
  void Null(const char* key) {
    Key(key);
    w_.Null();
  }
  void OptionalText(const char* key, const std::optional<std::string>& text) {
    if (text) {
      Text(key, *text);
    } else {
      Null(key);
    }
  }
  void OptionalInt(const char* key, const std::optional<int32_t>& value) {
    if (value) {
      Int(key, *value);
    } else {
      Null(key);
    }
  }
  void Texts(const char* key, const std::vector<std::string>& texts) {
    Key(key);
    w_.StartArray();
    for (const std::string& text : texts) Text(text);
    w_.EndArray();
  }
  void StartObject(const char* key = nullptr) {
    if (key) Key(key);
    w_.StartObject();
  }
  void EndObject() { w_.EndObject(); }
  void StartArray(const char* key) {
    Key(key);
    w_.StartArray();
  }
  void EndArray() { w_.EndArray(); }
  Writer& writer() { return w_; }

 private:
  Writer& w_;
};

void Errors(JsonOut& j, const char* key, const std::vector<ShownError>& errors) {
  j.StartArray(key);
  for (const ShownError& e : errors) {
    j.StartObject();
    j.Text("Field", e.field);
    j.Text("Message", e.message);
    j.Text("Value", e.value);
    j.Text("Index", e.index);
    // The section is left out when empty, unlike the other fields, which are written even as empty
    // text.
    if (!e.section.empty()) j.Text("Section", e.section);
    j.EndObject();
  }
  j.EndArray();
}

void Clause(JsonOut& j, const ClauseTrail& trail) {
  const RuleClause& c = *trail.clause;
  j.StartObject();
  j.Int("Position", static_cast<int64_t>(trail.position));
  // The name is picked by the numeric value of kind, so OperatorNames() must keep the order of
  // that enumeration.
  j.Text("Operator", OperatorNames()[static_cast<size_t>(c.kind)]);
  j.Text("DataItem", c.dataItem);
  j.Int("From", c.from);
  if (c.to == std::numeric_limits<int32_t>::max()) {
    j.Null("To");  // the open end
  } else {
    j.Int("To", c.to);
  }
  j.Text("Window", WindowText(c));
  j.Text("List", c.listName);
  j.Int("Threshold", c.threshold);
  j.Bool("Held", trail.held);
  j.StartArray("Seen");
  for (const SeenItem& item : trail.seen) {
    j.StartObject();
    j.Text("Item", item.name);
    j.Bool("IsList", item.isList);
    j.Bool("Absent", item.absent);
    j.Bool("Unknown", item.unknown);
    j.Bool("AgainstList", item.againstList);
    j.StartArray("Values");
    for (const SeenValue& v : item.values) {
      j.StartObject();
      if (item.isList) j.Int("Position", v.position);
      j.Text("Code", v.code);
      // InList and ListValue appear only when the item was compared with a list; a null ListValue
      // means that none was recorded.
      if (item.againstList) {
        j.Bool("InList", v.inList);
        j.OptionalInt("ListValue", v.listValue);
      }
      if (item.showsModifiers) j.Bool("Modifier", v.modifier);
      j.EndObject();
    }
    j.EndArray();
    j.EndObject();
  }
  j.EndArray();
  Errors(j, "Errors", trail.errors);
  j.EndObject();
}

void Rule(JsonOut& j, const char* key, const RuleTrail& rule) {
  j.StartObject(key);
  if (rule.rule) {
    j.Text("Name", rule.rule->name);
  } else {
    j.Null("Name");
  }
  j.Bool("Held", rule.held);
  j.Int("ClauseCount", static_cast<int64_t>(rule.ClauseCount()));
  // The recorded clauses end with the one that failed, so their number is its position counted
  // from 1: three recorded clauses give StoppedAt 3. A rule that held, or one without recorded
  // clauses, has no such position.
  if (rule.held || rule.clauses.empty()) {
    j.Null("StoppedAt");
  } else {
    j.Int("StoppedAt", static_cast<int64_t>(rule.clauses.size()));
  }
  j.StartArray("Clauses");
  for (const ClauseTrail& clause : rule.clauses) Clause(j, clause);
  j.EndArray();
  j.EndObject();
}

void Winner(JsonOut& j, const KeyTrail& key) {
  if (key.winner == nullptr) {
    j.Null("Winner");
    return;
  }
  j.StartObject("Winner");
  j.Int("Group", static_cast<int64_t>(key.winnerGroup));
  j.Int("Entry", static_cast<int64_t>(key.winnerEntry));
  j.Text("ServiceLine", key.winner->serviceLine);
  j.EndObject();
}

void Key(JsonOut& j, const KeyTrail& key) {
  j.StartObject();
  j.Text("Key", key.key);
  j.StartArray("Groups");
  for (const GroupTrail& group : key.groups) {
    j.StartObject();
    j.Int("Position", static_cast<int64_t>(group.position));
    Rule(j, "Gate", group.gate);
    j.Bool("Held", group.held);
    j.StartArray("Entries");
    for (const EntryTrail& entry : group.entries) {
      j.StartObject();
      j.Int("Position", static_cast<int64_t>(entry.position));
      j.Text("ServiceLine", entry.entry->serviceLine);
      Rule(j, "Rule", entry.rule);
      j.Bool("Held", entry.held);
      j.EndObject();
    }
    j.EndArray();
    j.EndObject();
  }
  j.EndArray();
  Winner(j, key);
  j.EndObject();
}

void Query(JsonOut& j, const ServiceLineQuery& query) {
  j.StartObject("Query");
  j.Text("Code", query.code);
  j.Texts("ServiceLines", query.serviceLines);
  j.Bool("Identified", query.identified);
  j.StartArray("Places");
  for (const ServiceLinePlace& place : query.places) {
    j.StartObject();
    j.Text("Key", place.key);
    j.Int("Group", static_cast<int64_t>(place.group));
    j.Int("Entry", static_cast<int64_t>(place.entry));
    // Here an absent gate or rule becomes empty text, where Rule() writes a null name.
    j.Text("Gate", place.ruleGroup->gate ? place.ruleGroup->gate->name : std::string());
    j.Text("Rule", place.groupEntry->rule ? place.groupEntry->rule->name : std::string());
    j.Text("ServiceLine", place.groupEntry->serviceLine);
    j.Text("Outcome", OutcomeName(place.outcome));
    // Query in explainer.cc sets place.gate before it reports GateFailed and place.rule before
    // RuleFailed, so the pointer followed here is not null. The other outcomes have no failed
    // clause and give null.
    const ClauseTrail* failed = nullptr;
    if (place.outcome == PlaceOutcome::GateFailed) failed = place.gate->FailedClause();
    if (place.outcome == PlaceOutcome::RuleFailed) failed = place.rule->FailedClause();
    if (failed) {
      j.Key("FailedClause");
      Clause(j, *failed);
    } else {
      j.Null("FailedClause");
    }
    // The walk of this key ended before the place, so its winner tells what was chosen instead, or
    // null if nothing was. With other outcomes the Winner key is left out.
    if (place.outcome == PlaceOutcome::NotReached && place.keyTrail) {
      Winner(j, *place.keyTrail);
    }
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();
}

void Candidates(JsonOut& j, const std::vector<RankedCandidate>& candidates, bool withEpisode) {
  j.StartArray("Candidates");
  const RankedCandidate* winner = nullptr;
  for (const RankedCandidate& c : candidates) {
    j.StartObject();
    if (withEpisode) j.Int("Episode", static_cast<int64_t>(c.episode));
    j.Text("Code", c.code);
    j.OptionalInt("Rank", c.rank);
    j.Bool("BecameBest", c.becameBest);
    j.EndObject();
    // The last candidate marked is the winner: if A and C became best in turn and B did not, C is
    // written. No mark gives null.
    if (c.becameBest) winner = &c;
  }
  j.EndArray();
  if (winner) {
    j.Text("Winner", winner->code);
  } else {
    j.Null("Winner");
  }
}

void Mapping(JsonOut& j, const char* key, const std::optional<TableMapping>& mapping) {
  // Null means that no lookup was recorded; an object whose To is null means that one was recorded
  // without a result.
  if (!mapping) {
    j.Null(key);
    return;
  }
  j.StartObject(key);
  j.Text("From", mapping->from);
  j.OptionalText("To", mapping->to);
  j.EndObject();
}

void Episode(JsonOut& j, const SpellTrail& spell, const EpisodeTrail& e) {
  j.StartObject();
  j.Int("Index", static_cast<int64_t>(e.index));
  j.OptionalText("Id", e.id);
  j.Bool("LookedAt", e.lookedAt);
  Errors(j, "SpellCheckErrors", e.spellCheckErrors);
  j.StartObject("Validation");
  j.Bool("Ran", e.validated);
  j.Bool("Passed", e.passed);
  Errors(j, "Errors", e.validationErrors);
  j.EndObject();
  // A null Dgvp says that the step did not run, which an object with an empty Value does not.
  if (e.dgvpRan) {
    j.StartObject("Dgvp");
    Candidates(j, e.dgvpCandidates, false);
    j.Text("Value", e.dgvp);
    j.EndObject();
  } else {
    j.Null("Dgvp");
  }
  if (e.identified) {
    j.StartObject("Identification");
    j.Texts("ServiceLinesBefore", e.serviceLinesBefore);
    j.StartArray("Keys");
    // With a query, its places already carry the failed clauses, so the full walk is left out and
    // Keys is an empty array.
    if (!e.query) {
      for (const KeyTrail& key : e.keys) Key(j, key);
    }
    j.EndArray();
    j.Texts("KeysNotShown", e.keysNotShown);
    j.Texts("ServiceLines", e.serviceLines);
    if (e.query) {
      Query(j, *e.query);
    } else {
      j.Null("Query");
    }
    j.EndObject();
    j.StartObject("Dominance");
    if (spell.group == "NAC") {
      // The first identified service line is dominant; ranks play no part.
      j.Text("Ranking", "FirstIdentified");
      // Candidates is written as an empty array so that both rankings have the same keys; Winner
      // is null if no service line was identified.
      j.StartArray("Candidates");
      j.EndArray();
      j.OptionalText("Winner",
                     e.serviceLines.empty() ? std::nullopt : std::optional(e.serviceLines.front()));
    } else {
      j.Text("Ranking", "HV_dom");
      Candidates(j, e.dominanceCandidates, false);
    }
    j.EndObject();
  } else {
    j.Null("Identification");
    j.Null("Dominance");
  }
  Mapping(j, "Npoc", e.npoc);
  j.OptionalText("Prefixed", e.prefixed);
  Mapping(j, "OutputCode", e.outputCode);
  // Array elements have no key, so Mapping(), which writes one, does not serve here.
  j.StartArray("ServiceLineOutputCodes");
  for (const TableMapping& m : e.serviceLineCodes) {
    j.StartObject();
    j.Text("From", m.from);
    j.OptionalText("To", m.to);
    j.EndObject();
  }
  j.EndArray();
  // Null says that the episode has no final list; an empty array says that it has one with nothing
  // in it.
  if (e.hasFinalServiceLines) {
    j.Texts("ServiceLine", e.finalServiceLines);
  } else {
    j.Null("ServiceLine");
  }
  j.Bool("Success", e.success);
  Errors(j, "Errors", e.errors);
  j.EndObject();
}

}  // namespace

std::string JsonReport(const SpellTrail& spell) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.SetIndent(' ', 2);
  JsonOut j(writer);
  j.StartObject();

  j.StartObject("Request");
  j.Bool("WellFormed", spell.wellFormed);
  j.Bool("HasGroup", spell.hasGroup);
  if (spell.hasGroup && spell.groupIsText) {
    j.Text("Group", spell.group);
  } else {
    j.Null("Group");
  }
  j.Bool("ModeFound", spell.modeFound);
  j.OptionalText("SpellId", spell.id);
  j.Int("EpisodeCount", static_cast<int64_t>(spell.episodes.size()));
  j.EndObject();

  // Only for a spell whose rows are not consecutive.
  if (spell.rows && !spell.rows->consecutive()) {
    const SpellRows& rows = *spell.rows;
    // Writes an object without a key: for Explained the key is written just before the call, while
    // ComeBack takes the runs as array elements.
    const auto run = [&j](const SpellRows::Run& lines) {
      j.StartObject();
      j.Int("FirstLine", lines.firstLine);
      j.Int("LastLine", lines.lastLine);
      j.EndObject();
    };
    j.StartObject("InputRows");
    j.Bool("Consecutive", false);
    j.Key("Explained");
    run(rows.explained);
    j.StartArray("ComeBack");
    for (const SpellRows::Run& later : rows.later) run(later);
    j.EndArray();
    // The total, which can exceed the runs listed above: they are no longer stored once there are
    // SpellRows::kShown of them.
    j.Int("ComeBackRuns", static_cast<int64_t>(rows.laterRuns));
    j.Int("ComeBackRows", static_cast<int64_t>(rows.laterRows));
    j.EndObject();
  }

  j.OptionalText("OnlyKey", spell.onlyKey);
  if (spell.onlyKey) j.Bool("OnlyKeyFound", spell.onlyKeyFound);

  j.StartArray("Episodes");
  // Without a mode the array is empty even when EpisodeCount above is not 0.
  if (spell.modeFound) {
    for (const EpisodeTrail& episode : spell.episodes) Episode(j, spell, episode);
  }
  j.EndArray();

  j.StartObject("Spell");
  j.Bool("Processed", spell.processed);
  // Null both for a spell that was not processed and for NAC, which shows no ranking here;
  // Processed tells the two apart.
  if (spell.processed && spell.group != "NAC") {
    j.StartObject("Dominance");
    j.Text("Ranking", "HV_dom_sp");
    Candidates(j, spell.dominanceCandidates, true);
    j.EndObject();
  } else {
    j.Null("Dominance");
  }
  Mapping(j, "Npoc", spell.npoc);
  Mapping(j, "OutputCode", spell.outputCode);
  j.Bool("Success", spell.success);
  Errors(j, "Errors", spell.errors);
  j.EndObject();

  j.Int("Result", spell.result);
  j.Text("Response", spell.response);
  j.Key("ResponseJson");
  // Parsed again and replayed into the same writer, the response is indented as part of the
  // report, while Response above keeps its text as it stands. An empty response does not parse and
  // gives null.
  rapidjson::Document response;
  response.Parse(spell.response.c_str());
  if (response.HasParseError()) {
    writer.Null();
  } else {
    response.Accept(writer);
  }
  j.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace zeb
