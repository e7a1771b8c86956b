// The workbench server's rate: concurrent POST /api/group requests from
// clients on the loopback address to a `zeb serve` child, against
// CS_Process called in-process on as many threads as the server has.
// Called from the main thread.
#ifndef ZEB_BENCH_SERVE_BENCH_H_
#define ZEB_BENCH_SERVE_BENCH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "client/loaded_plugin.h"

namespace zeb::bench {

struct ServeFigure {
  int serverThreads = 0;
  int clients = 0;
  uint64_t requests = 0;  // answered over HTTP (all checked against CS_Process)
  double httpSeconds = 0;
  double inProcessRate = 0;  // requests per second
  double httpRate() const { return httpSeconds > 0 ? requests / httpSeconds : 0; }
};

// REQUIRES: plugin is loaded. Prepares it with tablesDir, then measures:
// at most `budget` requests each way, and at most 30 seconds over HTTP.
// An error when the server cannot be started or any answer differs from the
// plug-in's own.
Status MeasureServe(const LoadedPlugin& plugin, const std::string& zeb,
                    const std::string& tablesDir, const std::vector<std::string>& requests,
                    uint64_t budget, ServeFigure* figure);

// Service under slow clients: `zeb serve --threads 4` with `silent`
// connections that send nothing, `trickling` ones that send a byte of their
// headers every half second, and `pollers` that keep their connections and
// ask for the schema every 0.4 s (as open batch pages poll), then `calls`
// ordinary POST /api/group requests, each on a fresh connection: the
// slowest answer's time (each given up after 60 s; answered false when any
// did not come or was not 200).
struct SlowClientFigure {
  int serverThreads = 4;
  int silent = 20;
  int trickling = 20;
  int pollers = 4;
  int calls = 5;
  bool answered = false;
  double seconds = 0;  // the slowest answer, or to giving up
};
Status MeasureSlowClients(const std::string& zeb, const std::string& tablesDir,
                          const std::string& request, SlowClientFigure* figure);

}  // namespace zeb::bench

#endif  // ZEB_BENCH_SERVE_BENCH_H_
