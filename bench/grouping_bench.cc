/*
 * Times the plug-in's grouping call over whole files of requests and, beside it, a floor made of
 * JSON work alone. Registration reads the request file at once and hands the benchmarks a shared
 * RequestSet; the tables and the reference responses wait until a benchmark runs, because Load
 * needs the plug-in prepared with that set's directory. PreparedDir remembers which tables are in
 * place, and both run functions go through Load before their timed loop, so a switch of tables is
 * not timed. That state is static and unlocked, so the benchmarks must run on one thread.
 */
#include "bench/grouping_bench.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <memory>

#include "bench/request_file.h"
#include "plugin/bounded_output_buffer.h"

namespace zeb::bench {
namespace {

// The requests of one file and what the floor needs, built when the first
// benchmark of the file runs (the plug-in must be prepared for it then).
struct RequestSet {
  // Not owned: the plug-in must outlive the registered benchmarks, whose lambdas keep the set
  // alive.
  const LoadedPlugin* plugin = nullptr;
  std::string tablesDir;
  std::vector<std::string> requests;
  bool loaded = false;
  std::string error;
  // Same order and count as requests once loaded: RunFloor parses requests[i] and writes
  // responses[i].
  std::vector<std::unique_ptr<rapidjson::Document>> responses;
  std::vector<char> buffer;  // large enough for every response and its zero byte
  // The sum over all the requests of the set, reported as a counter.
  size_t episodes = 0;
};

// The tables the plug-in holds now; a set prepares its own when it differs.
std::string& PreparedDir() {
  static std::string dir;
  return dir;
}

// Compares directories as text, which works because ReadSet has given them all a trailing slash.
bool Prepare(RequestSet& set) {
  if (PreparedDir() == set.tablesDir) return true;
  // Forgotten before the attempt, so that after a failure the next set prepares again instead of
  // relying on tables that may be gone.
  PreparedDir().clear();
  if (!set.plugin->CS_Prepare(set.tablesDir.c_str())) {
    set.error = "CS_Prepare failed for " + set.tablesDir;
    return false;
  }
  PreparedDir() = set.tablesDir;
  return true;
}

// Prepares before looking at loaded: another set may have run in between, and then this one needs
// its tables back even though its responses are already kept.
bool Load(RequestSet& set) {
  if (!Prepare(set)) return false;
  if (set.loaded) return true;
  size_t largest = 0;
  for (const std::string& request : set.requests) {
    const std::string response = set.plugin->Process(request);
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse(response.c_str());
    if (document->HasParseError() || !document->IsObject()) {
      set.error = "a response is not a JSON object: " + response.substr(0, 200);
      return false;
    }
    // A response without an Episodes array adds nothing to the count but is still kept for the
    // floor.
    const auto episodes = document->FindMember("Episodes");
    if (episodes != document->MemberEnd() && episodes->value.IsArray()) {
      set.episodes += episodes->value.Size();
    }
    largest = std::max(largest, response.size());
    set.responses.push_back(std::move(document));
  }
  // One byte more than the longest response, for the ending zero, and never under 256: a longest
  // response of 9000 bytes gives 9001, one of 100 gives 256.
  set.buffer.assign(std::max<size_t>(largest + 1, 256), '\0');
  set.loaded = true;
  return true;
}

void SetCounters(benchmark::State& state, const RequestSet& set) {
  state.counters["spells"] = static_cast<double>(set.requests.size());
  state.counters["episodes"] = static_cast<double>(set.episodes);
  // Items are spells, so the rate shown is spells per second: 1000 iterations over 50 requests
  // make 50000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set.requests.size()));
}

void RunProcess(benchmark::State& state, RequestSet& set) {
  // Runs outside the timed loop. A failure skips this benchmark with its message and leaves the
  // others to run.
  if (!Load(set)) {
    state.SkipWithError(set.error.c_str());
    return;
  }
  char* buffer = set.buffer.data();
  const uint64_t capacity = set.buffer.size();
  const auto process = set.plugin->CS_Process;
  for (auto _ : state) {
    for (const std::string& request : set.requests) {
      benchmark::DoNotOptimize(process(0, request.c_str(), buffer, capacity));
    }
    // Makes the compiler treat the buffer's contents as read, so the writes into it are not
    // dropped.
    benchmark::ClobberMemory();
  }
  SetCounters(state, set);
}

// What any JSON service of this kind pays at the least: the request parsed
// into a document (default flags) and the response written from a document
// with the compact writer, into the same kind of bounded sink.
void RunFloor(benchmark::State& state, RequestSet& set) {
  if (!Load(set)) {
    state.SkipWithError(set.error.c_str());
    return;
  }
  char* buffer = set.buffer.data();
  const uint64_t capacity = set.buffer.size();
  const size_t count = set.requests.size();
  for (auto _ : state) {
    for (size_t i = 0; i < count; ++i) {
      // Built anew for each request, so that the document's allocations are part of the floor's
      // cost.
      rapidjson::Document request;
      request.Parse(set.requests[i].c_str());
      benchmark::DoNotOptimize(request.HasParseError());
      BoundedOutputBuffer out(buffer, capacity);
      rapidjson::Writer<BoundedOutputBuffer> writer(out);
      set.responses[i]->Accept(writer);
      out.Finish();
      benchmark::DoNotOptimize(out.count());
    }
    benchmark::ClobberMemory();
  }
  SetCounters(state, set);
}

Status ReadSet(const LoadedPlugin& plugin, const std::string& tablesDir,
               const std::string& requestsPath, size_t maxRequests,
               std::shared_ptr<RequestSet>* read) {
  auto set = std::make_shared<RequestSet>();
  set->plugin = &plugin;
  set->tablesDir = tablesDir;
  // Makes "tables" and "tables/" the same set for PreparedDir; an empty name becomes "/".
  if (set->tablesDir.empty() || set->tablesDir.back() != '/') set->tablesDir.push_back('/');
  if (!ReadLines(requestsPath, &set->requests) || set->requests.empty()) {
    return Status::Error("cannot read requests from " + requestsPath);
  }
  // Keeps the first maxRequests in file order; 0 means the whole file.
  if (maxRequests != 0 && set->requests.size() > maxRequests) set->requests.resize(maxRequests);
  *read = std::move(set);
  return Status();
}

void Configure(benchmark::internal::Benchmark* b, const GroupingTiming& timing) {
  // Wall-clock time decides both the length of a run and its rates, not the CPU time of the
  // thread.
  b->Unit(benchmark::kMicrosecond)->MinTime(timing.minTime)->UseRealTime();
  if (timing.repetitions > 1) b->Repetitions(timing.repetitions)->ReportAggregatesOnly(true);
}

}  // namespace

Status RegisterGroupingPair(const LoadedPlugin& plugin, const std::string& name,
                            const std::string& tablesDir, const std::string& requestsPath,
                            size_t maxRequests, const GroupingTiming& timing) {
  std::shared_ptr<RequestSet> set;
  if (Status read = ReadSet(plugin, tablesDir, requestsPath, maxRequests, &set); !read.ok())
    return read;
  // Both lambdas hold the same set, so whichever runs first pays for Load and the other reuses the
  // responses.
  Configure(
      benchmark::RegisterBenchmark(("grouping/" + name + "/process").c_str(),
                                   [set](benchmark::State& state) { RunProcess(state, *set); }),
      timing);
  Configure(benchmark::RegisterBenchmark(("grouping/" + name + "/floor").c_str(),
                                         [set](benchmark::State& state) { RunFloor(state, *set); }),
            timing);
  return Status();
}

Status RegisterEpisodeRun(const LoadedPlugin& plugin, int episodes, const std::string& tablesDir,
                          const std::string& requestsPath, const GroupingTiming& timing) {
  std::shared_ptr<RequestSet> set;
  // The 0 takes all the requests of the file.
  if (Status read = ReadSet(plugin, tablesDir, requestsPath, 0, &set); !read.ok()) return read;
  Configure(
      benchmark::RegisterBenchmark(("episodes/" + std::to_string(episodes) + "/process").c_str(),
                                   [set](benchmark::State& state) { RunProcess(state, *set); }),
      timing);
  return Status();
}

}  // namespace zeb::bench
