#include "client/interruption.h"

#include <atomic>

#include "platform/platform.h"

namespace zeb {
namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

void OnStopSignal(int signal) { stopSignal.store(signal); }

}  // namespace

void InstallStopHandlers() { platform::InstallStopHandlers(OnStopSignal); }

int StopSignal() { return stopSignal.load(); }

void ExitForStopSignal() { platform::ExitForStop(StopSignal()); }

}  // namespace zeb
