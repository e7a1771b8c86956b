/*
 * Tells whether a SpellId began a spell before, by looking its hash up among the recent ones and
 * then in the sorted levels. A new hash joins recent_, and every 64th one sends them all up into
 * the levels as a sorted run.
 */
#include "rows/spell_order.h"

#include <algorithm>

namespace zeb {

uint64_t SpellOrderCheck::Hash(std::string_view text) {
  // FNV-1a, then a final mix so that ids differing in their last bytes
  // spread over all 64 bits.
  uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

bool SpellOrderCheck::Seen(uint64_t hash) const {
  if (std::find(recent_.begin(), recent_.end(), hash) != recent_.end()) return true;
  for (const std::vector<uint64_t>& level : levels_) {
    if (std::binary_search(level.begin(), level.end(), hash)) return true;
  }
  return false;
}

bool SpellOrderCheck::Returns(std::string_view spellId) {
  const uint64_t hash = Hash(spellId);
  // A hash found is not stored again, so the runs share none and their sizes stay exact.
  if (Seen(hash)) return true;
  recent_.push_back(hash);
  if (recent_.size() < kRecent) return false;
  // Carry the full run upwards, merging with each occupied level.
  std::vector<uint64_t> run;
  run.swap(recent_);
  std::sort(run.begin(), run.end());
  // At 128 hashes, the second run of 64 finds level 0 occupied, merges with it and lands in level
  // 1.
  for (size_t k = 0;; ++k) {
    if (k == levels_.size()) levels_.emplace_back();
    if (levels_[k].empty()) {
      levels_[k].swap(run);
      break;
    }
    std::vector<uint64_t> merged;
    merged.reserve(levels_[k].size() + run.size());
    std::merge(levels_[k].begin(), levels_[k].end(), run.begin(), run.end(),
               std::back_inserter(merged));
    std::vector<uint64_t>().swap(levels_[k]);
    run.swap(merged);
  }
  // The swap took the capacity of recent_ along.
  recent_.reserve(kRecent);
  return false;
}

size_t SpellOrderCheck::remembered() const {
  size_t n = recent_.size();
  for (const std::vector<uint64_t>& level : levels_) n += level.size();
  return n;
}

}  // namespace zeb
