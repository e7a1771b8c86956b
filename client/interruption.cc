#include "client/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>

namespace zeb {
namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

// The registered temporary files, as the handler reads them: a slot's path
// is written before it is marked used, and only by a thread that has taken
// the slot.
struct TemporarySlot {
  std::atomic<bool> taken{false};
  std::atomic<bool> used{false};
  char path[4096];
};
TemporarySlot temporaries[kTemporarySlots];
static_assert(std::atomic<bool>::is_always_lock_free, "the slots are read from a signal handler");

void Say(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  while (length > 0) {
    const ssize_t n = write(2, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void OnStopSignal(int signal) {
  if (stopSignal.exchange(signal) == 0) return;  // the first: the run stops cleanly
  // The second: at once, without the run's files under temporary names.
  bool left = false;
  for (TemporarySlot& slot : temporaries) {
    if (!slot.used.load(std::memory_order_acquire)) continue;
    if (unlink(slot.path) != 0 && errno != ENOENT) {
      if (!left) Say("zeb: stopped at once; temporary files left:");
      left = true;
      Say(" ");
      Say(slot.path);
    }
  }
  if (left) Say("\n");
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace

int RegisterTemporaryFile(const char* path) {
  size_t length = 0;
  while (path[length] != '\0') ++length;
  if (length >= sizeof temporaries[0].path) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    bool expected = false;
    if (!temporaries[i].taken.compare_exchange_strong(expected, true)) continue;
    std::memcpy(temporaries[i].path, path, length + 1);
    temporaries[i].used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void ForgetTemporaryFile(int slot) {
  if (slot < 0 || slot >= kTemporarySlots) return;
  temporaries[slot].used.store(false, std::memory_order_release);
  temporaries[slot].taken.store(false);
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for input returns, and the reader sees
  // the stop. The handler ends the process at the second signal.
  action.sa_flags = 0;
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
