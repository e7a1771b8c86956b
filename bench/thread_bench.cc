/*
 * Measures how in-process grouping scales with the number of threads, against a floor that only
 * parses the requests and writes ready-made responses. MeasureInProcessThreads prepares the tables
 * once and builds a Workload that the threads share and only read; RunThreads then starts either
 * ProcessLoop or FloorLoop on each thread, lets them run for a set time and adds up their results.
 * Runs of both sides alternate over several rounds, and Fastest picks one run for each thread
 * count. Preparing must come before any response is computed, and all responses before the first
 * thread starts.
 */
#include "bench/thread_bench.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/writer.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bench/request_file.h"
#include "plugin/bounded_output_buffer.h"

namespace zeb::bench {
namespace {

// What every thread reads and none writes.
struct Workload {
  // Not owned; the plug-in must stay loaded until the threads have been joined.
  const LoadedPlugin* plugin = nullptr;
  std::vector<std::string> requests;
  // Matches requests by index, which FloorLoop relies on.
  std::vector<std::unique_ptr<rapidjson::Document>> responses;
  size_t bufferSize = 0;
};

// One thread's count and CPU time, on a cache line of its own.
struct alignas(64) ThreadResult {
  uint64_t spells = 0;
  double cpuSeconds = 0;
};

// Counts only the time the calling thread has spent on a processor, so it must be read on the
// thread being measured; waiting for a processor does not add to it.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void ProcessLoop(const Workload& work, size_t first, const std::atomic<bool>& stop,
                 ThreadResult* result) {
  // Each thread has its own buffer, allocated before its CPU clock is first read.
  std::vector<char> buffer(work.bufferSize);
  const auto process = work.plugin->CS_Process;
  const size_t count = work.requests.size();
  const double cpuStart = ThreadCpuSeconds();
  uint64_t spells = 0;
  // Relaxed order is enough, as the flag carries no other data. The index wraps without a
  // division: with 3 requests it goes 0, 1, 2, 0. The flag is checked between requests, so a
  // started one is finished and counted.
  for (size_t i = first; !stop.load(std::memory_order_relaxed); i = i + 1 == count ? 0 : i + 1) {
    benchmark::DoNotOptimize(process(0, work.requests[i].c_str(), buffer.data(), buffer.size()));
    ++spells;
  }
  // Written once at the end; the loop counts in a local variable.
  result->cpuSeconds = ThreadCpuSeconds() - cpuStart;
  result->spells = spells;
}

void FloorLoop(const Workload& work, size_t first, const std::atomic<bool>& stop,
               ThreadResult* result) {
  std::vector<char> buffer(work.bufferSize);
  const size_t count = work.requests.size();
  const double cpuStart = ThreadCpuSeconds();
  uint64_t spells = 0;
  for (size_t i = first; !stop.load(std::memory_order_relaxed); i = i + 1 == count ? 0 : i + 1) {
    // Parsed into a new document each time, as in the single-threaded floor, so memory allocation
    // by many threads at once is part of what is measured.
    rapidjson::Document request;
    request.Parse(work.requests[i].c_str());
    benchmark::DoNotOptimize(request.HasParseError());
    BoundedOutputBuffer out(buffer.data(), buffer.size());
    rapidjson::Writer<BoundedOutputBuffer> writer(out);
    work.responses[i]->Accept(writer);
    out.Finish();
    benchmark::DoNotOptimize(out.count());
    ++spells;
  }
  result->cpuSeconds = ThreadCpuSeconds() - cpuStart;
  result->spells = spells;
}

// N threads for about `seconds`, each starting at its own place in the
// requests so that they do not walk them in step.
ThreadRate RunThreads(const Workload& work, int threads, double seconds, bool floor) {
  std::atomic<bool> stop{false};
  // Sized before any thread starts, since the threads keep pointers to its elements.
  std::vector<ThreadResult> results(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t) {
    // Spreads the starting places evenly and stays below the number of requests: 10 requests on 4
    // threads start at 0, 2, 5 and 7.
    const size_t first =
        work.requests.size() * static_cast<size_t>(t) / static_cast<size_t>(threads);
    ThreadResult* result = &results[static_cast<size_t>(t)];
    pool.emplace_back([&work, first, &stop, result, floor] {
      if (floor) {
        FloorLoop(work, first, stop, result);
      } else {
        ProcessLoop(work, first, stop, result);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true, std::memory_order_relaxed);
  // Besides waiting for the last requests, joining is what makes the threads' results visible
  // here.
  for (std::thread& thread : pool) thread.join();
  // Taken after the join, so the time covers the requests that were still running when stop was
  // set and are in the count.
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uint64_t spells = 0;
  double cpu = 0;
  for (const ThreadResult& result : results) {
    spells += result.spells;
    cpu += result.cpuSeconds;
  }
  ThreadRate rate;
  // Two measures that can part ways: 4 threads busy for 0.5 seconds that finish 2000 spells give
  // 4000 spells per second and 1 ms of CPU per spell.
  rate.spellsPerSecond = static_cast<double>(spells) / elapsed;
  rate.cpuPerSpell = spells ? cpu / static_cast<double>(spells) : 0;
  return rate;
}

// REQUIRES: rates is not empty, so timing.repetitions must be at least 1. The CPU time per spell
// returned is that of the fastest run, not the lowest seen.
ThreadRate Fastest(const std::vector<ThreadRate>& rates) {
  return *std::max_element(rates.begin(), rates.end(),
                           [](const ThreadRate& a, const ThreadRate& b) {
                             return a.spellsPerSecond < b.spellsPerSecond;
                           });
}

}  // namespace

Status MeasureInProcessThreads(const LoadedPlugin& plugin, const std::string& tablesDir,
                               const std::string& requestsPath, const std::vector<int>& counts,
                               const ThreadTiming& timing, std::vector<ThreadRun>* runs) {
  Workload work;
  work.plugin = &plugin;
  if (!ReadLines(requestsPath, &work.requests) || work.requests.empty()) {
    return Status::Error("cannot read requests from " + requestsPath);
  }
  if (!plugin.CS_Prepare(tablesDir.c_str())) {
    return Status::Error("CS_Prepare failed for " + tablesDir);
  }
  // Runs every request once on this thread, to get the floor's documents and the buffer size; one
  // response that is not an object ends the measurement.
  size_t largest = 0;
  for (const std::string& request : work.requests) {
    const std::string response = plugin.Process(request);
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse(response.c_str());
    if (document->HasParseError() || !document->IsObject()) {
      return Status::Error("a response is not a JSON object: " + response.substr(0, 200));
    }
    largest = std::max(largest, response.size());
    work.responses.push_back(std::move(document));
  }
  // Leaves room for the ending zero byte, with a minimum of 256 bytes.
  work.bufferSize = std::max<size_t>(largest + 1, 256);

  // A first run of each side, not counted: the first requests of a
  // process fault its memory in and fill its caches.
  RunThreads(work, 1, timing.seconds, false);
  RunThreads(work, 1, timing.seconds, true);
  // Every count and side once per round, so that a busy spell of the
  // machine falls on all of them alike; a neighbour's load only ever slows a
  // run down, so the fastest run of each counts.
  std::vector<std::vector<ThreadRate>> pluginRates(counts.size()), floorRates(counts.size());
  for (int r = 0; r < timing.repetitions; ++r) {
    for (size_t c = 0; c < counts.size(); ++c) {
      pluginRates[c].push_back(RunThreads(work, counts[c], timing.seconds, false));
      floorRates[c].push_back(RunThreads(work, counts[c], timing.seconds, true));
    }
  }
  // Cleared only here, so an earlier error leaves the caller's vector as it was.
  runs->clear();
  for (size_t c = 0; c < counts.size(); ++c) {
    runs->push_back({counts[c], Fastest(pluginRates[c]), Fastest(floorRates[c])});
  }
  return Status();
}

}  // namespace zeb::bench
