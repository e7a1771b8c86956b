#include "client/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace zeb {
namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

void OnStopSignal(int signal) { stopSignal.store(signal); }

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for input returns, and the reader sees
  // the stop. SA_RESETHAND: a second signal acts as if unhandled.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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
