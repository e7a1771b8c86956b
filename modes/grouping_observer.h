// Hooks that see every decision of a mode's grouping, for explaining a
// result. Grouping passes no observer; every hook is optional.
#ifndef ZEB_MODES_GROUPING_OBSERVER_H_
#define ZEB_MODES_GROUPING_OBSERVER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "records/field_record.h"
#include "rules/rule_observer.h"

namespace zeb {

// Which ranking a dominance candidate was weighed in.
enum class DominanceScope { Episode, Spell };

class GroupingObserver : public RuleObserver {
 public:
  // The spell check ran; errors were appended to the episodes.
  virtual void OnSpellValidated(const SpellRecord& /*spell*/) {}
  // An episode is about to be processed (index from 0).
  virtual void OnEpisodeStart(size_t /*index*/, const EpisodeRecord& /*episode*/) {}
  // The episode's checks ran; the entries from errorsBefore on are theirs.
  virtual void OnEpisodeValidated(const EpisodeRecord& /*episode*/, size_t /*errorsBefore*/,
                                  bool /*passed*/) {}
  // One procedure code weighed for "DGVP"; rank is nullptr when not ranked.
  virtual void OnDgvpCandidate(const std::string& /*code*/, const int32_t* /*rank*/,
                               bool /*becameBest*/) {}
  virtual void OnDgvpChosen(const EpisodeRecord& /*episode*/) {}
  // Identification is about to run on the episode.
  virtual void OnIdentifyStart(const EpisodeRecord& /*episode*/) {}
  // One service line weighed for "DominantServiceLine".
  virtual void OnDominanceCandidate(DominanceScope /*scope*/, const std::string& /*serviceLine*/,
                                    const int32_t* /*rank*/, bool /*becameBest*/) {}
  // "DominantNpoc" looked up for serviceLine; npoc is nullptr when absent.
  virtual void OnNpoc(const FieldRecord& /*record*/, const std::string& /*serviceLine*/,
                      const std::string* /*npoc*/) {}
  // A service line looked up in the output-code table; outputCode nullptr
  // when absent (the text is kept).
  virtual void OnOutputCode(const FieldRecord& /*record*/, const std::string& /*serviceLine*/,
                            const std::string* /*outputCode*/) {}
  // The "NCB" prefix was put in front of the episode's dominant service line.
  virtual void OnPrefix(const EpisodeRecord& /*episode*/, const std::string& /*prefixed*/) {}
  // The episode is done; success has been set.
  virtual void OnEpisodeEnd(size_t /*index*/, const EpisodeRecord& /*episode*/) {}
  // The spell is done.
  virtual void OnSpellEnd(const SpellRecord& /*spell*/) {}
};

}  // namespace zeb

#endif  // ZEB_MODES_GROUPING_OBSERVER_H_
