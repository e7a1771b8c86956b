// Spells whose rows are not consecutive: a SpellId that comes back after
// other spells makes a second spell of the same id, and the host says so.
// Remembers a 64-bit hash of every SpellId seen, in sorted runs of sizes 64,
// 128, 256, ... merged like the digits of a binary counter, so that memory
// stays at 8 bytes per spell (plus one run being merged) and a look-up costs
// a binary search per run. A hash shared by two ids (about one chance in
// 30 million for a million spells) would report one spell wrongly as back.
#ifndef ZEB_ROWS_SPELL_ORDER_H_
#define ZEB_ROWS_SPELL_ORDER_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace zeb {

class SpellOrderCheck {
 public:
  // Records a spell that begins now; true when its id began a spell before.
  bool Returns(std::string_view spellId);

  size_t remembered() const;

 private:
  static constexpr size_t kRecent = 64;
  static uint64_t Hash(std::string_view text);
  bool Seen(uint64_t hash) const;

  std::vector<uint64_t> recent_;               // unsorted, at most kRecent
  std::vector<std::vector<uint64_t>> levels_;  // levels_[k]: empty or sorted, kRecent << k hashes
};

}  // namespace zeb

#endif  // ZEB_ROWS_SPELL_ORDER_H_
