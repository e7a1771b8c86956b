/*
 * Builds a SpellTrail from the hooks that the grouping code calls while it runs. The order of the
 * calls carries the structure: OnEpisodeStart picks the episode that later hooks write to, and
 * keys, groups and entries are appended to the latest one open. The clauses of a rule gather in
 * rule_ until OnGate or OnEntry moves them to their place. Episodes are not created here, only
 * those already in trail_.episodes are filled. OnSpellEnd last copies the final results.
 */
#include "tools/explain/trail_recorder.h"

#include <algorithm>

#include "refdata/reference_data.h"

namespace zeb {
namespace {

constexpr std::string_view kServiceLine = "ServiceLine";
constexpr std::string_view kDominantServiceLine = "DominantServiceLine";
// The two anchor fields. A clause may create them empty, so their presence is noted before each
// clause runs.
constexpr std::string_view kGateTriggerField = "GateTriggerField";
constexpr std::string_view kGateTriggerPos = "GateTriggerPos";

// The hooks pass a null pointer for a missing number. Copying the number keeps the trail free of
// pointers into the tables.
std::optional<int32_t> ToOptional(const int32_t* value) {
  return value ? std::optional<int32_t>(*value) : std::nullopt;
}

// A missing list field and an empty one both give an empty vector; where the difference counts,
// call FindListField directly, as OnSpellEnd does.
std::vector<std::string> ListOf(const FieldRecord& record, std::string_view name) {
  const TextList* list = record.FindListField(name);
  return list ? std::vector<std::string>(list->begin(), list->end()) : std::vector<std::string>();
}

}  // namespace

ShownError ShowError(const ErrorEntry& error, std::string_view listSection) {
  ShownError shown;
  shown.field = error.field;
  shown.message = std::string(error.Message());
  shown.value = std::string(error.ShownValue());
  shown.index = std::string(error.ShownIndex());
  const std::string_view section = error.SectionName();
  // In a list of section "episode", an error of section "episode" gets an empty section, and one
  // of another section keeps its name.
  if (!section.empty() && section != listSection) shown.section = std::string(section);
  return shown;
}

// Finds the episode by the address of its record, so the records must not move during the run. A
// record that is no known episode gives nullptr, which OnNpoc and OnOutputCode take to mean the
// spell itself.
EpisodeTrail* TrailRecorder::EpisodeOf(const FieldRecord& record) {
  for (size_t i = 0; i < episodeRecords_.size(); ++i) {
    if (episodeRecords_[i] == &record && i < trail_.episodes.size()) return &trail_.episodes[i];
  }
  return nullptr;
}

// No hook reports the end of identification, so the first later step that calls this closes it.
// The flag makes the copy happen once, and later changes to the list do not reach it.
void TrailRecorder::FinishIdentification() {
  if (!identifying_ || current_ == nullptr) return;
  identifying_ = false;
  current_->serviceLines = ListOf(*currentRecord_, kServiceLine);
}

// --- identification -------------------------------------------------------

void TrailRecorder::OnOrderKey(const std::string& key) {
  if (current_ == nullptr) return;
  // Opens the key to which the following gates, entries and result are added.
  current_->keys.emplace_back().key = key;
}

// Must be called after the gate's rule has ended and before the next rule starts, because it takes
// over whatever rule_ holds.
void TrailRecorder::OnGate(const RuleGroup& group, bool held) {
  if (current_ == nullptr || current_->keys.empty()) return;
  KeyTrail& key = current_->keys.back();
  GroupTrail& trail = key.groups.emplace_back();
  trail.group = &group;
  // Groups are evaluated in table order until one yields an entry.
  trail.position = key.groups.size();
  trail.gate = std::move(rule_);
  trail.held = held;
  // A moved-from trail has no dependable content, so it is replaced by an empty one. Without a new
  // OnRuleStart, the next gate or entry then shows no rule instead of remnants.
  rule_ = RuleTrail();
}

// The entry goes to the group opened by the last OnGate, so the gate has to be reported first.
void TrailRecorder::OnEntry(const GroupEntry& entry, bool held) {
  if (current_ == nullptr || current_->keys.empty() || current_->keys.back().groups.empty()) {
    return;
  }
  GroupTrail& group = current_->keys.back().groups.back();
  EntryTrail& trail = group.entries.emplace_back();
  trail.entry = &entry;
  // Taken after the append, so it counts from 1. It matches the table only because entries are
  // reported in table order without gaps.
  trail.position = group.entries.size();
  trail.rule = std::move(rule_);
  trail.held = held;
  rule_ = RuleTrail();
}

void TrailRecorder::OnKeyResult(const std::string& /*key*/, const GroupEntry* winner) {
  if (current_ == nullptr || current_->keys.empty()) return;
  KeyTrail& key = current_->keys.back();
  key.winner = winner;
  // The walk of a key ends with the entry that wins, so the last recorded entry is the winner. If
  // the last one tried was the third entry of the second group, the positions become 2 and 3;
  // without a winner they stay 0.
  if (winner != nullptr && !key.groups.empty() && !key.groups.back().entries.empty()) {
    key.winnerGroup = key.groups.back().position;
    key.winnerEntry = key.groups.back().entries.back().position;
  }
}

// Called at the start of a rule and after each clause, so the flags describe the record as it
// stood just before the next clause.
void TrailRecorder::NoteAnchorFields() {
  if (currentRecord_ == nullptr) return;
  hadGateTriggerField_ = currentRecord_->FindField(kGateTriggerField) != nullptr;
  hadGateTriggerPos_ = currentRecord_->FindField(kGateTriggerPos) != nullptr;
}

void TrailRecorder::OnRuleStart(const RuleDefinition* rule) {
  rule_ = RuleTrail();
  // May be nullptr, which the trail shows as "(no rule)".
  rule_.rule = rule;
  NoteAnchorFields();
}

void TrailRecorder::OnClause(const RuleClause& clause, const EpisodeRecord& episode, bool held) {
  ClauseTrail& trail = rule_.clauses.emplace_back();
  trail.clause = &clause;
  trail.position = rule_.clauses.size();
  trail.held = held;
  trail.seen = SeenBy(clause, episode);
  // Errors are only appended, so those past the old count belong to this clause: with 2 before and
  // 3 now, the one at index 2 is added.
  for (size_t i = errorsSeen_; i < episode.errors.size(); ++i) {
    trail.errors.push_back(ShowError(episode.errors[i], "episode"));
  }
  errorsSeen_ = episode.errors.size();
  // Must come after SeenBy, which needs the state from before this clause. Done earlier, anchor
  // fields the clause had just created would pass for old ones.
  NoteAnchorFields();
}

// Only marks the result; the trail stays in rule_ until OnGate or OnEntry takes it.
void TrailRecorder::OnRuleEnd(const RuleDefinition* /*rule*/, bool held) { rule_.held = held; }

// What the clause's operator reads, as the episode stands after it ran
// (operators never change a value, they only create the empty anchor
// fields, whose absence before the clause is remembered).
std::vector<SeenItem> TrailRecorder::SeenBy(const RuleClause& clause,
                                            const EpisodeRecord& episode) const {
  const auto inspect = [&](SeenValue& value, bool modifiers) {
    // Without a list the value keeps inList false and no number, so it reads as not in the list.
    if (clause.list != nullptr) {
      value.listValue = ToOptional(clause.list->FindValue(value.code));
      value.inList = value.listValue.has_value();
    }
    // Without a lookup only the empty code can be told to be a modifier.
    if (modifiers)
      value.modifier = lookup_ ? lookup_->IsModifierCode(value.code) : value.code.empty();
  };
  const auto single = [&](std::string_view name, bool againstList, bool absentBefore) {
    SeenItem item;
    item.name = std::string(name);
    item.againstList = againstList;
    const std::string* value = episode.FindField(name);
    // A field that is there now but was missing before the clause was created by it, so it is
    // shown as absent, which is what the clause found.
    if (value == nullptr || absentBefore) {
      item.absent = true;
    } else {
      SeenValue& seen = item.values.emplace_back();
      seen.code = *value;
      if (againstList) inspect(seen, false);
    }
    return item;
  };
  // The window from..to of a list field (or the whole list).
  const auto window = [&](std::string_view name, bool modifiers, bool whole) {
    SeenItem item;
    item.name = std::string(name);
    item.isList = true;
    item.showsModifiers = modifiers;
    const TextList* list = episode.FindListField(name);
    if (list == nullptr) {
      item.absent = true;
      return item;
    }
    // Sizes and bounds are compared as int64_t, so the open end needs no special case. Positions
    // count from 1: a window 0..5 over three elements becomes 1..3, and 4..5 becomes empty because
    // first is past last.
    const int64_t size = static_cast<int64_t>(list->size());
    const int64_t first = whole ? 1 : std::max<int64_t>(clause.from, 1);
    const int64_t last = whole ? size : std::min<int64_t>(clause.to, size);
    for (int64_t p = first; p <= last; ++p) {
      SeenValue& seen = item.values.emplace_back();
      seen.position = static_cast<int32_t>(p);
      seen.code = (*list)[static_cast<size_t>(p - 1)];
      inspect(seen, modifiers);
    }
    return item;
  };

  std::vector<SeenItem> seen;
  // The type of the data item decides how it is read. Each of the three cases adds exactly one
  // item.
  const auto dataItem = [&]() {
    switch (clause.dataItemType) {
      case FieldType::Text:
        seen.push_back(single(clause.dataItem, true, false));
        break;
      case FieldType::TextList:
        seen.push_back(window(clause.dataItem, false, false));
        break;
      case FieldType::Unknown: {
        SeenItem& item = seen.emplace_back();
        item.name = clause.dataItem;
        item.unknown = true;
        break;
      }
    }
  };
  switch (clause.kind) {
    case RuleKind::DataItemInList:
      dataItem();
      break;
    case RuleKind::AllDataItemInList:
      // Adds one item, so seen.back() below is that list. An absent list has no values and hence
      // no match, so its twin is shown as well.
      dataItem();
      // The "Old" twin is searched only when the list itself has no match.
      if (clause.dataItemType == FieldType::TextList &&
          std::none_of(seen.back().values.begin(), seen.back().values.end(),
                       [](const SeenValue& v) { return v.inList; })) {
        seen.push_back(window(clause.oldDataItem, false, false));
      }
      break;
    case RuleKind::DGVPInList:
      seen.push_back(single("DGVP", true, false));
      break;
    case RuleKind::NestedDGVPInList:
      seen.push_back(single("DGVP", true, false));
      // The procedures are read through the clause's window, with modifier codes marked.
      seen.push_back(window("Procedure", true, false));
      break;
    case RuleKind::True:
      break;
    case RuleKind::NestedDataItemInList:
      seen.push_back(window(clause.dataItem, true, false));
      break;
    case RuleKind::SumListValues:
    case RuleKind::SumDistinctValues:
      seen.push_back(window(clause.dataItem, false, false));
      break;
    case RuleKind::RelDataItemInList:
    case RuleKind::NextDataItemInList:
      // Only a list field can carry an anchor; the clause reads nothing else.
      if (clause.dataItemType == FieldType::TextList) {
        // Without the list the anchor is not read either.
        if (episode.FindListField(clause.dataItem) != nullptr) {
          // The anchor is read as plain text and not looked up in the clause's list, hence false
          // for againstList.
          seen.push_back(single(kGateTriggerField, false, !hadGateTriggerField_));
          seen.push_back(single(kGateTriggerPos, false, !hadGateTriggerPos_));
        }
        // The whole list is shown and from..to is not applied. Modifier codes are marked for
        // RelDataItemInList only.
        seen.push_back(window(clause.dataItem, clause.kind == RuleKind::RelDataItemInList, true));
      }
      break;
  }
  return seen;
}

// --- the mode's steps -----------------------------------------------------

void TrailRecorder::OnSpellValidated(const SpellRecord& spell) {
  // Copies the errors present at this moment, before the episodes add their own. Record and trail
  // are matched by index, and the shorter of the two sets the limit.
  for (size_t i = 0; i < spell.episodes.size() && i < trail_.episodes.size(); ++i) {
    for (const ErrorEntry& error : spell.episodes[i].errors) {
      trail_.episodes[i].spellCheckErrors.push_back(ShowError(error, "episode"));
    }
  }
}

void TrailRecorder::OnEpisodeStart(size_t index, const EpisodeRecord& episode) {
  // Skipped indexes are filled with nullptr, which the spell ranking passes over.
  if (episodeRecords_.size() <= index) episodeRecords_.resize(index + 1, nullptr);
  episodeRecords_[index] = &episode;
  // An episode without a place in the trail leaves current_ null, and the hooks that write to the
  // current episode then do nothing.
  current_ = index < trail_.episodes.size() ? &trail_.episodes[index] : nullptr;
  currentRecord_ = &episode;
  identifying_ = false;
  if (current_ != nullptr) current_->lookedAt = true;
}

void TrailRecorder::OnEpisodeValidated(const EpisodeRecord& episode, size_t errorsBefore,
                                       bool passed) {
  if (current_ == nullptr) return;
  current_->validated = true;
  current_->passed = passed;
  // Starts at the count from before validation, so earlier spell check errors are not listed
  // again: with 1 before and 3 now, the entries at 1 and 2 are taken.
  for (size_t i = errorsBefore; i < episode.errors.size(); ++i) {
    current_->validationErrors.push_back(ShowError(episode.errors[i], "episode"));
  }
}

void TrailRecorder::OnDgvpCandidate(const std::string& code, const int32_t* rank, bool becameBest) {
  if (current_ == nullptr) return;
  current_->dgvpRan = true;
  current_->dgvpCandidates.push_back(RankedCandidate{code, ToOptional(rank), becameBest, 0});
}

void TrailRecorder::OnDgvpChosen(const EpisodeRecord& episode) {
  if (current_ == nullptr) return;
  // Set here as well, because an episode without candidates never reaches OnDgvpCandidate.
  current_->dgvpRan = true;
  const std::string* dgvp = episode.FindField("DGVP");
  current_->dgvp = dgvp ? *dgvp : std::string();
}

void TrailRecorder::OnIdentifyStart(const EpisodeRecord& episode) {
  if (current_ == nullptr) return;
  current_->identified = true;
  // Copied now, since identification adds to this same field and the request's own values could
  // not be told apart later.
  current_->serviceLinesBefore = ListOf(episode, kServiceLine);
  identifying_ = true;
  // Starts the count for OnClause, so that errors from validation are not charged to the first
  // clause.
  errorsSeen_ = episode.errors.size();
}

void TrailRecorder::OnDominanceCandidate(DominanceScope scope, const std::string& serviceLine,
                                         const int32_t* rank, bool becameBest) {
  if (scope == DominanceScope::Episode) {
    // Weighing the candidates means identification is over, so its list is saved first.
    FinishIdentification();
    if (current_ == nullptr) return;
    current_->dominanceRan = true;
    current_->dominanceCandidates.push_back(
        RankedCandidate{serviceLine, ToOptional(rank), becameBest, current_->index});
    return;
  }
  // The spell weighs every episode's list in episode order; which episode a
  // candidate stands in follows from the lengths of those lists.
  if (!trail_.dominanceRan) {
    trail_.dominanceRan = true;
    for (size_t i = 0; i < episodeRecords_.size(); ++i) {
      if (episodeRecords_[i] == nullptr) continue;
      if (const TextList* list = episodeRecords_[i]->FindListField(kServiceLine)) {
        // Adds the episode's index once per service line: lists of 2, 0 and 3 elements give 0, 0,
        // 2, 2, 2, so the fourth candidate belongs to the third episode. This holds only while the
        // lists keep the length they have when they are weighed.
        spellCandidateEpisodes_.insert(spellCandidateEpisodes_.end(), list->size(), i);
      }
    }
  }
  const size_t episode = spellCandidates_ < spellCandidateEpisodes_.size()
                             ? spellCandidateEpisodes_[spellCandidates_]
                             : 0;
  ++spellCandidates_;
  trail_.dominanceCandidates.push_back(
      RankedCandidate{serviceLine, ToOptional(rank), becameBest, episode});
}

void TrailRecorder::OnNpoc(const FieldRecord& record, const std::string& serviceLine,
                           const std::string* npoc) {
  TableMapping mapping{serviceLine, npoc ? std::optional<std::string>(*npoc) : std::nullopt};
  if (EpisodeTrail* episode = EpisodeOf(record)) {
    // Where no ranking was reported before, this lookup is what closes identification. The lookup
    // of another episode must not close the current one.
    if (episode == current_) FinishIdentification();
    episode->npoc = std::move(mapping);
  } else {
    trail_.npoc = std::move(mapping);
  }
}

void TrailRecorder::OnOutputCode(const FieldRecord& record, const std::string& serviceLine,
                                 const std::string* outputCode) {
  TableMapping mapping{serviceLine,
                       outputCode ? std::optional<std::string>(*outputCode) : std::nullopt};
  // The dominant service line is looked up in place, so the text handed
  // over is the record's own "DominantServiceLine"; the entries of an
  // episode's "ServiceLine" list are elements of that list.
  const bool dominant = &serviceLine == record.FindField(kDominantServiceLine);
  EpisodeTrail* episode = EpisodeOf(record);
  if (episode == nullptr) {
    // Outside the episodes only the dominant service line has a place in the trail; other lookups
    // are dropped.
    if (dominant) trail_.outputCode = std::move(mapping);
  } else if (dominant) {
    episode->outputCode = std::move(mapping);
  } else {
    episode->serviceLineCodes.push_back(std::move(mapping));
  }
}

void TrailRecorder::OnPrefix(const EpisodeRecord& episode, const std::string& prefixed) {
  if (EpisodeTrail* trail = EpisodeOf(episode)) trail->prefixed = prefixed;
}

void TrailRecorder::OnEpisodeEnd(size_t /*index*/, const EpisodeRecord& episode) {
  // Has to run before current_ is cleared, or an identification still open would lose its list.
  FinishIdentification();
  if (EpisodeTrail* trail = EpisodeOf(episode)) trail->success = episode.success;
  current_ = nullptr;
  currentRecord_ = nullptr;
}

// Takes the state as the response will show it and overwrites what OnEpisodeEnd noted. The result
// pointer must be set by then. Marking the spell as processed is what makes TextReport print the
// spell block.
void TrailRecorder::OnSpellEnd(const SpellRecord& spell) {
  trail_.processed = true;
  trail_.success = spell.result->success;
  for (size_t i = 0; i < spell.episodes.size() && i < trail_.episodes.size(); ++i) {
    const EpisodeRecord& record = spell.episodes[i];
    EpisodeTrail& episode = trail_.episodes[i];
    episode.success = record.success;
    // The complete list is copied again, so anything already there would appear twice.
    episode.errors.clear();
    for (const ErrorEntry& error : record.errors) {
      episode.errors.push_back(ShowError(error, "episode"));
    }
    // Records that the field exists even if it has no elements, which a copy through ListOf would
    // hide.
    if (const TextList* list = record.FindListField(kServiceLine)) {
      episode.hasFinalServiceLines = true;
      episode.finalServiceLines.assign(list->begin(), list->end());
    }
  }
}

}  // namespace zeb
