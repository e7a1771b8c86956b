#include "client/interruption.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace zeb {
namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

// How long a run has after the first stop signal to end by itself.
constexpr auto kGrace = std::chrono::seconds(1);

std::mutex& TemporariesMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::string>& Temporaries() {
  static std::vector<std::string> paths;
  return paths;
}

void OnStopSignal(int signal) { stopSignal.store(signal); }

// Waits for the first stop signal, gives the run its grace, then ends it.
void Watchdog() {
  platform::WaitForStopRequest();
  std::this_thread::sleep_for(kGrace);
  {
    std::lock_guard<std::mutex> lock(TemporariesMutex());
    for (const std::string& path : Temporaries()) std::remove(path.c_str());
  }
  ExitForStopSignal();
}

}  // namespace

void InstallStopHandlers() {
  platform::InstallStopHandlers(OnStopSignal);
  static std::once_flag watching;
  std::call_once(watching, [] { std::thread(Watchdog).detach(); });
}

void RemoveOnForcedStop(const std::string& path) {
  std::lock_guard<std::mutex> lock(TemporariesMutex());
  Temporaries().push_back(path);
}

void KeepOnForcedStop(const std::string& path) {
  std::lock_guard<std::mutex> lock(TemporariesMutex());
  auto& paths = Temporaries();
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
}

int StopSignal() { return stopSignal.load(); }

void ExitForStopSignal() { platform::ExitForStop(StopSignal()); }

}  // namespace zeb
