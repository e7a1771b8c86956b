#include "client/interruption.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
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

void OnStopSignal(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);  // the first one's number is kept
}

// Waits for the first stop signal, gives the run its grace, then ends it;
// a second signal ends it at once. Either way its temporary files go, and
// any that cannot be removed is named.
void Watchdog() {
  platform::WaitForStopRequest();
  // A second signal within the grace ends the run at once.
  platform::WaitForStopRequestFor(
      static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(kGrace).count()));
  {
    std::lock_guard<std::mutex> lock(TemporariesMutex());
    std::string left;
    for (const std::string& path : Temporaries()) {
      if (!platform::RemoveFile(path) && errno != ENOENT) left += " " + path;
    }
    if (!left.empty())
      std::fprintf(stderr, "zeb: stopped at once; temporary files left:%s\n", left.c_str());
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
