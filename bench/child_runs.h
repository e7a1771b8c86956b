// The figures measured in child processes: CS_Prepare time and resident
// memory per table set (through zeb-bench-plugin, one process per set), and
// the batch host's throughput per thread count. Called from the main thread.
#ifndef ZEB_BENCH_CHILD_RUNS_H_
#define ZEB_BENCH_CHILD_RUNS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"

namespace zeb::bench {

// Runs argv[0] with argv, its standard output captured in out; the exit
// status, or -1 when it could not run or was killed.
int RunChild(const std::vector<std::string>& argv, std::string* out);

struct PrepareFigure {
  double seconds = 0;       // fastest prepare
  double firstSeconds = 0;  // the first prepare, into fresh memory
  long rssBeforeKib = 0;    // VmRSS with the plug-in loaded, nothing prepared
  long rssAfterKib = 0;     // VmRSS after the first prepare
  long hwmKib = 0;          // VmHWM after the first prepare
  long tablesKib() const { return rssAfterKib - rssBeforeKib; }
};

Status MeasurePrepare(const std::string& probe, const std::string& tablesDir, int repeat,
                      PrepareFigure* figure);

struct GroupRunFigure {
  double seconds = 0;  // the host's own "Seconds" (reading, grouping, writing)
  uint64_t spells = 0;
};

// `zeb group INPUT -o OUTPUT -j threads --quiet --tables DIR --summary ...`,
// the fastest of repeat runs.
Status MeasureGroupRun(const std::string& zeb, const std::string& input, const std::string& output,
                       const std::string& tablesDir, int threads, int repeat,
                       GroupRunFigure* figure);

}  // namespace zeb::bench

#endif  // ZEB_BENCH_CHILD_RUNS_H_
