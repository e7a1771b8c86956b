#include "client/interruption.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
  stopSignal.store(signal);
  sem_post(&stopped);
}

// Waits for the first stop signal, gives the run its grace, then ends it.
void Watchdog() {
  while (sem_wait(&stopped) != 0) {
  }
  std::this_thread::sleep_for(kGrace);
  {
    std::lock_guard<std::mutex> lock(TemporariesMutex());
    for (const std::string& path : Temporaries()) unlink(path.c_str());
  }
  ExitForStopSignal();
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for input returns, and the reader sees
  // the stop. SA_RESETHAND: a second signal acts as if unhandled.
  action.sa_flags = SA_RESETHAND;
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
