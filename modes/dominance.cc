/*
 * Picks the highest-ranked procedure or service line of a record, looks up the programme of care
 * and swaps service lines for output codes. The steps that choose scan a list with a running best
 * rank and copy the winner into a field at the end. The mapping steps overwrite the very text by
 * which ranks and programmes of care are looked up, so they have to come after the choosing and
 * after AssignNpoc. An observer, when given, is told of the lookups but has no say in the result.
 */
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

// Weighs the service lines of one list by their ranks for the scope,
// carrying the best rank and line across calls so that a spell's episodes
// compete with one another. The first of equal ranks wins; negative and
// unranked lines never do.
void WeighServiceLines(const TextList& serviceLines, const ServiceLineIndex& index,
                       DominanceScope scope, int32_t& best, const std::string*& chosen,
                       GroupingObserver* observer) {
  for (const std::string& serviceLine : serviceLines) {
    const ServiceLineFacts* facts = index.Find(serviceLine);
    // A line missing from the index and one that is there for another table's sake, without a rank
    // in this scope, both end as nullptr and cannot win.
    const int32_t* rank = facts == nullptr                 ? nullptr
                          : scope == DominanceScope::Spell ? facts->SpellRank()
                                                           : facts->EpisodeRank();
    const bool becameBest = rank != nullptr && *rank > best;
    if (becameBest) {
      // Points into the caller's list, which must stay unchanged until the winner has been copied
      // out.
      chosen = &serviceLine;
      best = *rank;
    }
    if (observer) observer->OnDominanceCandidate(scope, serviceLine, rank, becameBest);
  }
}

}  // namespace

// True says only that the table was there, not that a code won. With P1 ranked 3 and P2 and P3
// both 7, the list P1, P3, P2 lifts best to 3, then to 7 at P3; P2's 7 is not greater, so P3
// stays. Rank 0 can win, -1 cannot.
bool SelectDgvp(EpisodeRecord& episode, const ValueList* procHier, GroupingObserver* observer) {
  if (procHier == nullptr) return false;
  const TextList& procedures = episode.GetOrCreateListField(kProcedure);
  // Created before the weighing, so the field exists afterwards even when nothing ranks, holding
  // whatever value it came with.
  std::string& dgvp = episode.GetOrCreateField(kDgvp);
  int32_t best = -1;
  const std::string* chosen = nullptr;  // copied into "DGVP" once, after the weighing
  for (const std::string& code : procedures) {
    const int32_t* rank = procHier->FindValue(code);
    const bool becameBest = rank != nullptr && *rank > best;
    if (becameBest) {
      chosen = &code;
      best = *rank;
    }
    if (observer) observer->OnDgvpCandidate(code, rank, becameBest);
  }
  if (chosen != nullptr) dgvp = *chosen;
  // Also called when no code ranked.
  if (observer) observer->OnDgvpChosen(episode);
  return true;
}

// Unlike SelectDgvp, returns false when no line ranks, and then leaves a value already in the
// field alone.
bool SelectEpisodeServiceLine(EpisodeRecord& episode, const ServiceLineIndex* serviceLines,
                              GroupingObserver* observer) {
  if (serviceLines == nullptr || !serviceLines->hasEpisodeRanks()) return false;
  // Identification has created the list; without it there is nothing to weigh.
  const TextList* identified = episode.FindListField(kServiceLine);
  if (identified == nullptr) return false;
  int32_t best = -1;
  const std::string* chosen = nullptr;
  WeighServiceLines(*identified, *serviceLines, DominanceScope::Episode, best, chosen, observer);
  if (chosen == nullptr) return false;
  episode.SetField(kDominantServiceLine, *chosen);
  return true;
}

// One best and one chosen run through the episodes in order, so on equal ranks the earlier episode
// wins. It reads the lists, not the episodes' own dominant lines.
bool SelectSpellServiceLine(SpellRecord& spell, const ServiceLineIndex* serviceLines,
                            GroupingObserver* observer) {
  if (serviceLines == nullptr || !serviceLines->hasSpellRanks()) return false;
  int32_t best = -1;
  const std::string* chosen = nullptr;  // in an episode's list, which the spell's fields are not
  for (const EpisodeRecord& episode : spell.episodes) {
    const TextList* identified = episode.FindListField(kServiceLine);
    if (identified == nullptr) continue;  // not identified
    WeighServiceLines(*identified, *serviceLines, DominanceScope::Spell, best, chosen, observer);
  }
  if (chosen == nullptr) return false;
  spell.SetField(kDominantServiceLine, *chosen);
  return true;
}

bool AssignNpoc(FieldRecord& record, const ServiceLineIndex* serviceLines,
                GroupingObserver* observer) {
  if (serviceLines == nullptr || !serviceLines->hasNpocTable()) return false;
  const std::string& serviceLine = record.GetOrCreateField(kDominantServiceLine);
  const ServiceLineFacts* facts = serviceLines->Find(serviceLine);
  const std::string* npoc = facts ? facts->Npoc() : nullptr;
  if (npoc != nullptr) record.SetField(kDominantNpoc, *npoc);
  // serviceLine is read again after SetField may have added an entry, so this relies on the
  // record's entries staying put.
  if (observer) observer->OnNpoc(record, serviceLine, npoc);
  return true;
}

bool MapDominantToOutputCode(FieldRecord& record, const ServiceLineIndex* serviceLines,
                             GroupingObserver* observer) {
  if (serviceLines == nullptr || !serviceLines->hasOutputCodeTable()) return false;
  std::string& serviceLine = record.GetOrCreateField(kDominantServiceLine);
  const ServiceLineFacts* facts = serviceLines->Find(serviceLine);
  const std::string* outputCode = facts ? facts->OutputCode() : nullptr;
  // Told before the overwrite: serviceLine is a reference into the record and would show the
  // output code afterwards.
  if (observer) observer->OnOutputCode(record, serviceLine, outputCode);
  if (outputCode != nullptr) serviceLine = *outputCode;
  return true;
}

bool AssignNpocAndOutputCode(FieldRecord& record, const ServiceLineIndex* serviceLines,
                             GroupingObserver* observer) {
  if (serviceLines == nullptr || !serviceLines->hasNpocTable() ||
      !serviceLines->hasOutputCodeTable()) {
    const bool assigned = AssignNpoc(record, serviceLines, observer);
    // The mapping stands left of && so that it runs even when assigned is false.
    return MapDominantToOutputCode(record, serviceLines, observer) && assigned;
  }
  // An entry of the record stays put while others are added: serviceLine
  // outlives the setting of "DominantNpoc".
  std::string& serviceLine = record.GetOrCreateField(kDominantServiceLine);
  const ServiceLineFacts* facts = serviceLines->Find(serviceLine);
  const std::string* npoc = facts ? facts->Npoc() : nullptr;
  if (npoc != nullptr) record.SetField(kDominantNpoc, *npoc);
  if (observer) observer->OnNpoc(record, serviceLine, npoc);
  const std::string* outputCode = facts ? facts->OutputCode() : nullptr;
  if (observer) observer->OnOutputCode(record, serviceLine, outputCode);
  // Overwritten last, so that both observer calls above get the text that was looked up.
  if (outputCode != nullptr) serviceLine = *outputCode;
  return true;
}

bool MapServiceLinesToOutputCodes(EpisodeRecord& episode, const ServiceLineIndex* serviceLines,
                                  GroupingObserver* observer) {
  if (serviceLines == nullptr || !serviceLines->hasOutputCodeTable()) return false;
  TextList& identified = episode.GetOrCreateListField(kServiceLine);
  for (std::string& serviceLine : identified) {
    const ServiceLineFacts* facts = serviceLines->Find(serviceLine);
    const std::string* outputCode = facts ? facts->OutputCode() : nullptr;
    if (observer) observer->OnOutputCode(episode, serviceLine, outputCode);
    if (outputCode != nullptr) serviceLine = *outputCode;
  }
  // Bytes compared as unsigned values, a prefix first (std::string's order),
  // inline: service lines are a few bytes long. Most episodes have one or
  // two, which need no sort.
  auto before = [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; };
  if (identified.size() == 2) {
    if (before(identified[1], identified[0])) identified[0].swap(identified[1]);
  } else if (identified.size() > 2) {
    // The sort is not stable, which cannot matter here: equal strings are indistinguishable.
    std::sort(identified.begin(), identified.end(), before);
  }
  return true;
}

}  // namespace zeb
