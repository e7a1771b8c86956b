// Ctrl-C (SIGINT) and SIGTERM during a run. The first one only asks the run
// to stop: readers see the end of their input, the batches in flight are
// finished or dropped, what was written is kept and the summary says the
// run was interrupted. A second one ends the process at once, its
// temporary files removed (any that cannot be is named on standard error). After its cleanup the
// run dies of the signal it got (ExitForStopSignal), so that a shell or a script sees the usual
// status of a process stopped by it: 130 for Ctrl-C, 143 for SIGTERM. A run that has not ended a
// second after the first signal (it waits on something that does not come) is ended then: its
// temporary files are removed and it dies of the signal.
#ifndef ZEB_CLIENT_INTERRUPTION_H_
#define ZEB_CLIENT_INTERRUPTION_H_

#include <string>

namespace zeb {

void InstallStopHandlers();

// Files removed when the process is ended a second after a stop signal
// (temporary outputs); a file is named until it is put in place or removed.
void RemoveOnForcedStop(const std::string& path);
void KeepOnForcedStop(const std::string& path);

// 0 while no stop was asked for; else the signal's number. Safe from any
// thread.
int StopSignal();

// Ends the process as the stop signal would have ended it.
[[noreturn]] void ExitForStopSignal();

}  // namespace zeb

#endif  // ZEB_CLIENT_INTERRUPTION_H_
