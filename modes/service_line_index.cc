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
  if (episodeRanks != nullptr) {
    for (const auto& [serviceLine, rank] : episodeRanks->values()) {
      ServiceLineFacts& facts = factsOf(serviceLine);
      facts.episodeRank = rank;
      facts.hasEpisodeRank = true;
    }
  }
  if (spellRanks != nullptr) {
    for (const auto& [serviceLine, rank] : spellRanks->values()) {
      ServiceLineFacts& facts = factsOf(serviceLine);
      facts.spellRank = rank;
      facts.hasSpellRank = true;
    }
  }
  if (npocTable != nullptr) {
    for (const auto& [serviceLine, npoc] : npocTable->entries()) {
      ServiceLineFacts& facts = factsOf(serviceLine);
      facts.npoc = npoc;
      facts.hasNpoc = true;
    }
  }
  if (outputCodeTable != nullptr) {
    for (const auto& [serviceLine, outputCode] : outputCodeTable->entries()) {
      ServiceLineFacts& facts = factsOf(serviceLine);
      facts.outputCode = outputCode;
      facts.hasOutputCode = true;
    }
  }
  for (const ServiceLineFacts& facts : facts_) index_.Insert(&facts, &facts);
}

}  // namespace zeb
