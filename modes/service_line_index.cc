#include "modes/service_line_index.h"

#include "base/text_hash.h"

namespace zeb {

void ServiceLineIndex::Build(const ValueList* episodeRanks, const ValueList* spellRanks,
                             const ServiceLineTable* npocTable,
                             const ServiceLineTable* outputCodeTable) {
  index_.Clear();
  facts_.clear();
  hasEpisodeRanks_ = episodeRanks != nullptr;
  hasSpellRanks_ = spellRanks != nullptr;
  hasNpocTable_ = npocTable != nullptr;
  hasOutputCodeTable_ = outputCodeTable != nullptr;

  // Every key of every table gets one entry; the entries are laid out once
  // all are known, so that none moves while indexed.
  TextHashMap<size_t> numbers;
  auto factsOf = [&](const std::string& serviceLine) -> ServiceLineFacts& {
    const auto inserted = numbers.emplace(serviceLine, facts_.size());
    if (inserted.second) {
      facts_.emplace_back();
      facts_.back().serviceLine = serviceLine;
    }
    return facts_[inserted.first->second];
  };
  // Each table's values go to one member of the entries, and a flag says
  // that the entry has one; entries is none for a table not bound.
  auto take = [&](const auto* entries, auto ServiceLineFacts::*value, bool ServiceLineFacts::*has) {
    if (entries == nullptr) return;
    for (const auto& [serviceLine, tableValue] : *entries) {
      ServiceLineFacts& facts = factsOf(serviceLine);
      facts.*value = tableValue;
      facts.*has = true;
    }
  };
  take(episodeRanks ? &episodeRanks->values() : nullptr, &ServiceLineFacts::episodeRank,
       &ServiceLineFacts::hasEpisodeRank);
  take(spellRanks ? &spellRanks->values() : nullptr, &ServiceLineFacts::spellRank,
       &ServiceLineFacts::hasSpellRank);
  take(npocTable ? &npocTable->entries() : nullptr, &ServiceLineFacts::npoc,
       &ServiceLineFacts::hasNpoc);
  take(outputCodeTable ? &outputCodeTable->entries() : nullptr, &ServiceLineFacts::outputCode,
       &ServiceLineFacts::hasOutputCode);
  for (const ServiceLineFacts& facts : facts_) index_.Insert(&facts, &facts);
}

}  // namespace zeb
