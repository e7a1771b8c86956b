// What one grouping run went through, step by step, as the grouping code
// reported it through its observer hooks: the material of `zeb explain`.
// Pointers into the reference data (rules, clauses, entries) are borrowed
// from the Processor that ran the request and stay valid until its next
// Prepare.
#ifndef ZEB_TOOLS_EXPLAIN_TRAIL_H_
#define ZEB_TOOLS_EXPLAIN_TRAIL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "refdata/identification_table.h"

namespace zeb {

// An error entry as the response shows it; section is empty when the
// response leaves "Section" out (it equals the list's own section).
struct ShownError {
  std::string field;
  std::string message;
  std::string value;
  std::string index;
  std::string section;
};

// One value a clause read.
struct SeenValue {
  int32_t position = 0;  // in the list field, from 1; 0 for a single text
  std::string code;
  bool inList = false;               // meaningful when the item is tested against the list
  std::optional<int32_t> listValue;  // the code's value in the clause's list
  bool modifier = false;             // a modifier code ("Approach", "Site" or empty)
};

// One data item a clause read: a single text, or the window of a list field.
struct SeenItem {
  std::string name;
  bool isList = false;
  bool absent = false;
  bool unknown = false;     // not a data item of the field table: the clause reads nothing
  bool againstList = true;  // its values were tested against the clause's list
  bool showsModifiers = false;
  std::vector<SeenValue> values;
};

struct ClauseTrail {
  const RuleClause* clause = nullptr;
  size_t position = 0;  // from 1, within its rule
  std::vector<SeenItem> seen;
  std::vector<ShownError> errors;  // appended while the clause ran
  bool held = false;
};

struct RuleTrail {
  const RuleDefinition* rule = nullptr;  // nullptr: no rule, which never holds
  std::vector<ClauseTrail> clauses;      // the evaluated ones, in order
  bool held = false;

  std::string Name() const { return rule ? rule->name : std::string("(no rule)"); }
  size_t ClauseCount() const { return rule ? rule->clauses.size() : 0; }
  // The clause that failed (the last evaluated), or nullptr when the rule held.
  const ClauseTrail* FailedClause() const {
    return held || clauses.empty() ? nullptr : &clauses.back();
  }
};

struct EntryTrail {
  const GroupEntry* entry = nullptr;
  size_t position = 0;  // from 1, within its group
  RuleTrail rule;
  bool held = false;
};

struct GroupTrail {
  const RuleGroup* group = nullptr;
  size_t position = 0;  // from 1, within its key
  RuleTrail gate;
  bool held = false;
  std::vector<EntryTrail> entries;  // the evaluated ones
};

struct KeyTrail {
  std::string key;
  std::vector<GroupTrail> groups;  // the evaluated ones
  const GroupEntry* winner = nullptr;
  size_t winnerGroup = 0;  // positions of the winner, from 1
  size_t winnerEntry = 0;
};

// A candidate weighed for "DGVP" or "DominantServiceLine".
struct RankedCandidate {
  std::string code;
  std::optional<int32_t> rank;
  bool becameBest = false;
  size_t episode = 0;  // spell ranking: the episode whose list it stands in
};

// A lookup of a text in the programme-of-care or output-code table.
struct TableMapping {
  std::string from;
  std::optional<std::string> to;  // nothing: absent, the text is kept
};

// Where a service line could have come from, and what happened there.
enum class PlaceOutcome {
  Identified,    // the entry's rule held and won the key
  GateFailed,    // the group's gate did not hold
  RuleFailed,    // the gate held, the entry's rule did not
  NotReached,    // an earlier entry or group of the key won first
  NotEvaluated,  // the episode was not identified
};

struct ServiceLinePlace {
  std::string key;
  size_t group = 0;  // positions from 1
  size_t entry = 0;
  const RuleGroup* ruleGroup = nullptr;
  const GroupEntry* groupEntry = nullptr;
  PlaceOutcome outcome = PlaceOutcome::NotReached;
  const RuleTrail* gate = nullptr;  // into the episode's walk, when evaluated
  const RuleTrail* rule = nullptr;
  const KeyTrail* keyTrail = nullptr;  // for the winner of a place not reached
};

// The answer to "why (not) this service line?" for one episode.
struct ServiceLineQuery {
  std::string code;
  std::vector<std::string> serviceLines;  // the service lines the code stands for
  std::vector<ServiceLinePlace> places;
  bool identified = false;
};

struct EpisodeTrail {
  size_t index = 0;  // from 0, in request order
  std::optional<std::string> id;
  bool lookedAt = false;  // false for the episodes after the first in "NAC"

  std::vector<ShownError> spellCheckErrors;  // "APC" spell check
  bool validated = false;
  bool passed = false;
  std::vector<ShownError> validationErrors;

  bool dgvpRan = false;
  std::vector<RankedCandidate> dgvpCandidates;
  std::string dgvp;

  bool identified = false;
  std::vector<std::string> serviceLinesBefore;  // carried by the request
  std::vector<KeyTrail> keys;
  std::vector<std::string> serviceLines;  // as identification left them
  std::vector<std::string> keysNotShown;  // narrowed away by --only-key
  std::optional<ServiceLineQuery> query;  // --service-line

  bool dominanceRan = false;  // "APC": ranked by "HV_dom"
  std::vector<RankedCandidate> dominanceCandidates;
  std::optional<TableMapping> npoc;
  std::optional<std::string> prefixed;  // "NAC": the "NCB" prefixed dominant
  std::optional<TableMapping> outputCode;
  std::vector<TableMapping> serviceLineCodes;
  std::vector<std::string> finalServiceLines;
  bool hasFinalServiceLines = false;

  bool success = false;
  std::vector<ShownError> errors;  // as the response lists them
};

// Where a CSV input holds the rows of the spell explained: its first run
// of rows (the one explained) and every later run of rows with the same
// SpellId, which zeb group groups as a spell of its own (the rows of a spell
// must be consecutive). Only the first kShown later runs are listed.
struct SpellRows {
  struct Run {
    int64_t firstLine = 0;
    int64_t lastLine = 0;
  };
  static constexpr size_t kShown = 20;
  Run explained;
  std::vector<Run> later;  // the first kShown, in input order
  uint64_t laterRuns = 0;  // all of them
  uint64_t laterRows = 0;

  bool consecutive() const { return laterRuns == 0; }
};

struct SpellTrail {
  bool wellFormed = false;
  bool hasGroup = false;
  bool groupIsText = false;
  std::string group;
  bool modeFound = false;
  bool processed = false;  // the mode's Process returned true
  std::optional<std::string> id;

  std::vector<EpisodeTrail> episodes;
  bool dominanceRan = false;  // "APC": ranked by "HV_dom_sp"
  std::vector<RankedCandidate> dominanceCandidates;
  std::optional<TableMapping> npoc;
  std::optional<TableMapping> outputCode;
  bool success = false;
  std::vector<ShownError> errors;

  std::optional<std::string> onlyKey;
  bool onlyKeyFound = true;

  int32_t result = 0;    // what ProcessRequest returned
  std::string response;  // the response text, without the closing zero byte

  // CSV input: where its rows are (set by the caller, not the explainer).
  std::optional<SpellRows> rows;
};

}  // namespace zeb

#endif  // ZEB_TOOLS_EXPLAIN_TRAIL_H_
