// A synthetic reference table set for load and grouping benchmarks: K units,
// each with its own codes, lists, rules and service lines, over one set of
// data-dictionary lists, gate rules and modifier codes. One unit holds about
// 1,000 identification rows and 200 rule clauses. Every list a rule names
// and every rule an identification row names exists, so the set loads.
#ifndef ZEB_WORKLOAD_WORKLOAD_SYNTHETIC_H_
#define ZEB_WORKLOAD_WORKLOAD_SYNTHETIC_H_

#include <cstdint>
#include <map>
#include <string>

namespace zeb::workload {

// Uniform: every unit alike, about 1,000 identification rows and 200 rule
// clauses. Realistic: per unit over a thousand order keys with a few groups
// each, behind shared gates on age and admission method, and entry rules
// that test diagnosis and procedure lists of a few dozen codes.
enum class TableShape { kUniform, kRealistic };

struct SyntheticOptions {
  int32_t scale = 1;  // number of units, at least 1
  uint64_t seed = 1;
  TableShape shape = TableShape::kUniform;
};

// Plain CSV text per file name ("ValidationLists.csv", ...).
std::map<std::string, std::string> BuildSyntheticTables(const SyntheticOptions& options);

}  // namespace zeb::workload

#endif  // ZEB_WORKLOAD_WORKLOAD_SYNTHETIC_H_
