// The in-process threads figure: CS_Process from N threads of this process
// on one prepared plug-in, and the floor (the same requests parsed into a
// RapidJSON document and their responses written with RapidJSON's compact
// writer) on N threads of the same process, in alternation, so that both
// see the same machine.
#ifndef ZEB_BENCH_THREAD_BENCH_H_
#define ZEB_BENCH_THREAD_BENCH_H_

#include <string>
#include <vector>

#include "base/status.h"
#include "client/loaded_plugin.h"

namespace zeb::bench {

// One side (plug-in or floor) at one thread count.
struct ThreadRate {
  double spellsPerSecond = 0;  // all threads together, by the wall clock
  double cpuPerSpell = 0;      // seconds of thread CPU time per spell
};

struct ThreadRun {
  int threads = 0;
  ThreadRate plugin;
  ThreadRate floor;
};

struct ThreadTiming {
  double seconds = 0.2;  // per run
  int repetitions = 5;   // rounds over every count and side; the fastest run counts
};

// Prepares the plug-in with tablesDir, then measures each thread count of
// `counts` (which must start with 1). An error when the requests cannot be
// read or grouped.
Status MeasureInProcessThreads(const LoadedPlugin& plugin, const std::string& tablesDir,
                               const std::string& requestsPath, const std::vector<int>& counts,
                               const ThreadTiming& timing, std::vector<ThreadRun>* runs);

}  // namespace zeb::bench

#endif  // ZEB_BENCH_THREAD_BENCH_H_
