// The observer that turns the grouping code's hooks into a SpellTrail. One
// recorder serves one run of one request, on the thread that runs it.
#ifndef ZEB_TOOLS_EXPLAIN_TRAIL_RECORDER_H_
#define ZEB_TOOLS_EXPLAIN_TRAIL_RECORDER_H_

#include <cstddef>
#include <vector>

#include "modes/grouping_observer.h"
#include "rules/code_to_group_lookup.h"
#include "tools/explain/trail.h"

namespace zeb {

// Converts an error entry to what the response shows in a list of the given
// section ("spell" or "episode").
ShownError ShowError(const ErrorEntry& error, std::string_view listSection);

class TrailRecorder final : public GroupingObserver {
 public:
  // trail must already hold one EpisodeTrail per episode of the request.
  // lookup (the mode's, may be nullptr) tells which codes are modifier
  // codes; both are borrowed for the recorder's life.
  TrailRecorder(SpellTrail& trail, const CodeToGroupLookup* lookup)
      : trail_(trail), lookup_(lookup) {}

  void OnOrderKey(const std::string& key) override;
  void OnGate(const RuleGroup& group, bool held) override;
  void OnEntry(const GroupEntry& entry, bool held) override;
  void OnKeyResult(const std::string& key, const GroupEntry* winner) override;
  void OnRuleStart(const RuleDefinition* rule) override;
  void OnClause(const RuleClause& clause, const EpisodeRecord& episode, bool held) override;
  void OnRuleEnd(const RuleDefinition* rule, bool held) override;

  void OnSpellValidated(const SpellRecord& spell) override;
  void OnEpisodeStart(size_t index, const EpisodeRecord& episode) override;
  void OnEpisodeValidated(const EpisodeRecord& episode, size_t errorsBefore, bool passed) override;
  void OnDgvpCandidate(const std::string& code, const int32_t* rank, bool becameBest) override;
  void OnDgvpChosen(const EpisodeRecord& episode) override;
  void OnIdentifyStart(const EpisodeRecord& episode) override;
  void OnDominanceCandidate(DominanceScope scope, const std::string& serviceLine,
                            const int32_t* rank, bool becameBest) override;
  void OnNpoc(const FieldRecord& record, const std::string& serviceLine,
              const std::string* npoc) override;
  void OnOutputCode(const FieldRecord& record, const std::string& serviceLine,
                    const std::string* outputCode) override;
  void OnPrefix(const EpisodeRecord& episode, const std::string& prefixed) override;
  void OnEpisodeEnd(size_t index, const EpisodeRecord& episode) override;
  void OnSpellEnd(const SpellRecord& spell) override;

 private:
  // The trail of a record that is one of the spell's episodes, or nullptr
  // (the spell itself).
  EpisodeTrail* EpisodeOf(const FieldRecord& record);
  // Takes the "ServiceLine" list as identification left it, once.
  void FinishIdentification();
  void NoteAnchorFields();
  std::vector<SeenItem> SeenBy(const RuleClause& clause, const EpisodeRecord& episode) const;

  SpellTrail& trail_;
  const CodeToGroupLookup* lookup_;
  std::vector<const FieldRecord*> episodeRecords_;  // by index, as the mode met them
  EpisodeTrail* current_ = nullptr;
  const EpisodeRecord* currentRecord_ = nullptr;
  bool identifying_ = false;
  size_t errorsSeen_ = 0;  // the current episode's errors already attributed
  RuleTrail rule_;         // the rule being evaluated
  // Whether the anchor fields existed before the clause being evaluated:
  // operators 7 and 9 create them.
  bool hadGateTriggerField_ = false;
  bool hadGateTriggerPos_ = false;
  std::vector<size_t> spellCandidateEpisodes_;  // episode of each spell candidate
  size_t spellCandidates_ = 0;
};

}  // namespace zeb

#endif  // ZEB_TOOLS_EXPLAIN_TRAIL_RECORDER_H_
