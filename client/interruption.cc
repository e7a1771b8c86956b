#include "client/interruption.h"

#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace zeb {
namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

// How long a run has after the first stop signal to end by itself.
constexpr auto kGrace = std::chrono::seconds(1);

sem_t stopped;  // posted by the handler (sem_post is safe in a handler)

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
  sem_post(&stopped);
}

// Waits for the first stop signal, gives the run its grace, then ends it;
// a second signal ends it at once. Either way its temporary files go, and
// any that cannot be removed is named.
void Watchdog() {
  while (sem_wait(&stopped) != 0) {
  }
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(kGrace).count();
  while (sem_timedwait(&stopped, &deadline) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(TemporariesMutex());
    std::string left;
    for (const std::string& path : Temporaries()) {
      if (unlink(path.c_str()) != 0 && errno != ENOENT) left += " " + path;
    }
    if (!left.empty())
      std::fprintf(stderr, "zeb: stopped at once; temporary files left:%s\n", left.c_str());
  }
  ExitForStopSignal();
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for input returns, and the reader sees
  // the stop. The handler stays: the watchdog ends the run at a second one.
  action.sa_flags = 0;
  static std::once_flag watching;
  std::call_once(watching, [] {
    sem_init(&stopped, 0, 0);
    std::thread(Watchdog).detach();
  });
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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

void ExitForStopSignal() {
  const int signal = StopSignal();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  _exit(128 + signal);  // when the signal is blocked or ignored by the parent's setting
}

}  // namespace zeb
