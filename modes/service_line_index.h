// What the dominance steps ask of a service line, from a mode's four
// service-line tables (the episode and spell ranks, the programme of care
// and the output code), answered by one lookup in one small index. An
// episode's service lines are weighed, mapped to a programme of care and to
// output codes in four steps; with one table they find the same cache line
// each time instead of four tables' lines and nodes. Built by the mode's
// preparation from the tables it bound, then only read (from any thread).
#ifndef ZEB_MODES_SERVICE_LINE_INDEX_H_
#define ZEB_MODES_SERVICE_LINE_INDEX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_index.h"
#include "refdata/reference_data.h"

namespace zeb {

// One service line's entries in the tables. A pointer is nullptr where the
// table has no entry (or the mode bound no such table). The key comes
// last: a lookup of a short text never reads it.
struct ServiceLineFacts {
  int32_t episodeRank = -1;
  int32_t spellRank = -1;
  bool hasEpisodeRank = false;
  bool hasSpellRank = false;
  bool hasNpoc = false;
  bool hasOutputCode = false;
  std::string npoc;
  std::string outputCode;
  std::string serviceLine;

  const int32_t* EpisodeRank() const { return hasEpisodeRank ? &episodeRank : nullptr; }
  const int32_t* SpellRank() const { return hasSpellRank ? &spellRank : nullptr; }
  const std::string* Npoc() const { return hasNpoc ? &npoc : nullptr; }
  const std::string* OutputCode() const { return hasOutputCode ? &outputCode : nullptr; }
};

class ServiceLineIndex {
 public:
  ServiceLineIndex() = default;
  // The index points into its own entries: never copied or moved.
  ServiceLineIndex(const ServiceLineIndex&) = delete;
  ServiceLineIndex& operator=(const ServiceLineIndex&) = delete;

  // Replaces the index by one over the keys of the tables given; a table
  // that is none is not bound, and the steps that need it do nothing.
  // Holds copies: the tables may change or go after the build.
  void Build(const ValueList* episodeRanks, const ValueList* spellRanks,
             const ServiceLineTable* npocTable, const ServiceLineTable* outputCodeTable);
  void Clear() { Build(nullptr, nullptr, nullptr, nullptr); }

  // nullptr when no bound table has the service line.
  const ServiceLineFacts* Find(std::string_view serviceLine) const {
    const ServiceLineFacts* const* facts = index_.FindPayload(serviceLine);
    return facts ? *facts : nullptr;
  }

  bool hasEpisodeRanks() const { return hasEpisodeRanks_; }
  bool hasSpellRanks() const { return hasSpellRanks_; }
  bool hasNpocTable() const { return hasNpocTable_; }
  bool hasOutputCodeTable() const { return hasOutputCodeTable_; }

 private:
  struct ServiceLineOf {
    std::string_view operator()(const ServiceLineFacts& facts) const { return facts.serviceLine; }
  };

  std::vector<ServiceLineFacts> facts_;  // not resized once indexed
  // Over facts_, each entry's address its payload.
  ShortTextIndex<ServiceLineFacts, ServiceLineOf, const ServiceLineFacts*> index_;
  bool hasEpisodeRanks_ = false;
  bool hasSpellRanks_ = false;
  bool hasNpocTable_ = false;
  bool hasOutputCodeTable_ = false;
};

}  // namespace zeb

#endif  // ZEB_MODES_SERVICE_LINE_INDEX_H_
