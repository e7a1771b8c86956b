// bench/: the benchmarks (zeb-bench, zeb-bench-plugin). Use the engine, the
// plug-in through zeb_plugin.h and client/'s loader, testing/'s zeb serve
// child, and the programs of workload/; used by nothing.
//
// The grouping benchmarks: CS_Process on a mix of requests against its
// floor (parsing the same request into a RapidJSON document and writing the
// response CS_Process gave with RapidJSON's compact writer), and CS_Process
// on spells of a fixed episode count. Registered with Google Benchmark; run
// on the benchmark thread only.
#ifndef ZEB_BENCH_GROUPING_BENCH_H_
#define ZEB_BENCH_GROUPING_BENCH_H_

#include <string>
#include <vector>

#include "base/status.h"
#include "client/loaded_plugin.h"

namespace zeb::bench {

struct GroupingTiming {
  double minTime = 0.2;  // seconds per repetition
  int repetitions = 5;
};

// Registers "grouping/NAME/process" and "grouping/NAME/floor"; one iteration
// runs every request of the file once, in file order. The plug-in is
// prepared with tablesDir when a benchmark of the set first runs. An error
// when the requests cannot be read.
Status RegisterGroupingPair(const LoadedPlugin& plugin, const std::string& name,
                            const std::string& tablesDir, const std::string& requestsPath,
                            size_t maxRequests, const GroupingTiming& timing);

// Registers "episodes/N/process" for a file of spells with N episodes each.
Status RegisterEpisodeRun(const LoadedPlugin& plugin, int episodes, const std::string& tablesDir,
                          const std::string& requestsPath, const GroupingTiming& timing);

}  // namespace zeb::bench

#endif  // ZEB_BENCH_GROUPING_BENCH_H_
