#include "modes/dominance.h"

#include <algorithm>

#include "base/text_map.h"
#include "modes/grouping_observer.h"

namespace zeb {
namespace {

constexpr FieldName kProcedure = FieldName::Procedure;
constexpr FieldName kDgvp = FieldName::DGVP;
constexpr FieldName kServiceLine = FieldName::ServiceLine;
constexpr FieldName kDominantServiceLine = FieldName::DominantServiceLine;
constexpr FieldName kDominantNpoc = FieldName::DominantNpoc;

// Weighs the service lines of one list against `ranking`, carrying the best
// rank across calls so that a spell's episodes compete with one another.
// The first of equal ranks wins; negative and unranked lines never do.
bool WeighServiceLines(const TextList& serviceLines, const ValueList& ranking,
                       DominanceScope scope, int32_t& best, FieldRecord& target,
                       GroupingObserver* observer) {
  bool chosen = false;
  for (const std::string& serviceLine : serviceLines) {
    const int32_t* rank = ranking.FindValue(serviceLine);
    const bool becameBest = rank != nullptr && *rank > best;
    if (becameBest) {
      target.SetField(kDominantServiceLine, serviceLine);
      best = *rank;
      chosen = true;
    }
    if (observer) observer->OnDominanceCandidate(scope, serviceLine, rank, becameBest);
  }
  return chosen;
}

}  // namespace

bool SelectDgvp(EpisodeRecord& episode, const ValueList* procHier, GroupingObserver* observer) {
  if (procHier == nullptr) return false;
  const TextList& procedures = episode.GetOrCreateListField(kProcedure);
  std::string& dgvp = episode.GetOrCreateField(kDgvp);
  int32_t best = -1;
  for (const std::string& code : procedures) {
    const int32_t* rank = procHier->FindValue(code);
    const bool becameBest = rank != nullptr && *rank > best;
    if (becameBest) {
      dgvp = code;
      best = *rank;
    }
    if (observer) observer->OnDgvpCandidate(code, rank, becameBest);
  }
  if (observer) observer->OnDgvpChosen(episode);
  return true;
}

bool SelectEpisodeServiceLine(EpisodeRecord& episode, const ValueList* episodeDominance,
                              GroupingObserver* observer) {
  if (episodeDominance == nullptr) return false;
  // Identification has created the list; without it there is nothing to weigh.
  const TextList* serviceLines = episode.FindListField(kServiceLine);
  if (serviceLines == nullptr) return false;
  int32_t best = -1;
  return WeighServiceLines(*serviceLines, *episodeDominance, DominanceScope::Episode, best,
                           episode, observer);
}

bool SelectSpellServiceLine(SpellRecord& spell, const ValueList* spellDominance,
                            GroupingObserver* observer) {
  if (spellDominance == nullptr) return false;
  int32_t best = -1;
  bool chosen = false;
  for (const EpisodeRecord& episode : spell.episodes) {
    const TextList* serviceLines = episode.FindListField(kServiceLine);
    if (serviceLines == nullptr) continue;  // not identified
    chosen |= WeighServiceLines(*serviceLines, *spellDominance, DominanceScope::Spell, best,
                                spell, observer);
  }
  return chosen;
}

bool AssignNpoc(FieldRecord& record, const ServiceLineTable* npocTable,
                GroupingObserver* observer) {
  if (npocTable == nullptr) return false;
  const std::string& serviceLine = record.GetOrCreateField(kDominantServiceLine);
  const std::string* npoc = npocTable->Find(serviceLine);
  if (npoc != nullptr) record.SetField(kDominantNpoc, *npoc);
  if (observer) observer->OnNpoc(record, serviceLine, npoc);
  return true;
}

bool MapDominantToOutputCode(FieldRecord& record, const ServiceLineTable* outputCodeTable,
                             GroupingObserver* observer) {
  if (outputCodeTable == nullptr) return false;
  std::string& serviceLine = record.GetOrCreateField(kDominantServiceLine);
  const std::string* outputCode = outputCodeTable->Find(serviceLine);
  if (observer) observer->OnOutputCode(record, serviceLine, outputCode);
  if (outputCode != nullptr) serviceLine = *outputCode;
  return true;
}

bool MapServiceLinesToOutputCodes(EpisodeRecord& episode, const ServiceLineTable* outputCodeTable,
                                  GroupingObserver* observer) {
  if (outputCodeTable == nullptr) return false;
  TextList& serviceLines = episode.GetOrCreateListField(kServiceLine);
  for (std::string& serviceLine : serviceLines) {
    const std::string* outputCode = outputCodeTable->Find(serviceLine);
    if (observer) observer->OnOutputCode(episode, serviceLine, outputCode);
    if (outputCode != nullptr) serviceLine = *outputCode;
  }
  // Bytes compared as unsigned values, a prefix first (std::string's order),
  // inline: service lines are a few bytes long.
  std::sort(serviceLines.begin(), serviceLines.end(),
            [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return true;
}

}  // namespace zeb
