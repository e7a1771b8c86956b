// workload/: the seeded workload generator (zeb-workload) that made the
// sample spells and the benchmarks' data. Uses the engine's tables (refdata/,
// records/, base/) and client/'s command line; used by its test and, as a
// program, by bench/ and scripts/profile.
//
// Synthetic spells drawn from the codes of a plain table set, and their two
// output formats (JSON Lines requests, and the batch CSV). A generator holds
// only the code pools built from the tables and one spell at a time, so any
// number of spells streams in constant memory. One thread.
#ifndef ZEB_WORKLOAD_WORKLOAD_SPELLS_H_
#define ZEB_WORKLOAD_WORKLOAD_SPELLS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "workload/workload_random.h"
#include "workload/workload_tables.h"

namespace zeb::workload {

enum class SpellMode { kApc, kNac, kMixed };

// The single-valued episode fields of each mode, in output order.
const std::vector<std::string>& EpisodeFieldNames(bool nac);

// The list positions an episode may fill (and the CSV's position columns).
inline constexpr size_t kMaxDiagnoses = 12;
inline constexpr size_t kMaxProcedures = 12;

struct GeneratedEpisode {
  std::string id;
  // Present fields only, in the mode's order; an empty text is a blank field.
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<std::string> diagnosis;
  std::vector<std::string> procedure;

  const std::string* Find(const std::string& name) const;
  void Set(const std::string& name, std::string value);
  void Remove(const std::string& name);
};

struct GeneratedSpell {
  std::string id;
  bool nac = false;
  std::vector<GeneratedEpisode> episodes;
};

struct SpellOptions {
  uint64_t seed = 1;
  SpellMode mode = SpellMode::kApc;
  // When set, every spell's episode count is drawn uniformly from the range
  // (for both modes); otherwise "APC" spells have 1 to 10 episodes, most of
  // them one, and "NAC" spells one.
  std::optional<std::pair<int32_t, int32_t>> episodes;
  double faultRate = 0.05;  // share of spells with one realistic fault
};

class SpellGenerator {
 public:
  // REQUIRES: CheckTables(tables) is ok. tables must outlive the generator.
  SpellGenerator(const PlainTables& tables, const SpellOptions& options);
  ~SpellGenerator();
  SpellGenerator(const SpellGenerator&) = delete;
  SpellGenerator& operator=(const SpellGenerator&) = delete;

  // What the tables lack for generating spells of the mode; empty when fine.
  static Status CheckTables(const PlainTables& tables, SpellMode mode);

  // The next spell, with its id built from the spell's number (from 1) and
  // the width of the ids.
  void Next(uint64_t number, int idWidth, GeneratedSpell* spell);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Appends one JSON request (one line, with its line feed) to out.
void AppendJsonRequest(const GeneratedSpell& spell, std::string* out);

// The CSV header for a mode, and one row per episode of a spell. Cells are
// quoted as RFC 4180 asks when they hold a comma, a quote or a line break.
void AppendCsvHeader(bool nac, std::string* out);
void AppendCsvRows(const GeneratedSpell& spell, std::string* out);

}  // namespace zeb::workload

#endif  // ZEB_WORKLOAD_WORKLOAD_SPELLS_H_
