// Ctrl-C (SIGINT) and SIGTERM during a run. The first one only asks the run
// to stop: readers see the end of their input, the batches in flight are
// finished or dropped, what was written is kept and the summary says the
// run was interrupted. A second one ends the process at once, removing the
// temporary files registered (RegisterTemporaryFile) and naming on standard
// error any it could not remove. After its cleanup the run dies of the signal it
// got (ExitForStopSignal), so that a shell or a script sees the usual status
// of a process stopped by it: 130 for Ctrl-C, 143 for SIGTERM.
#ifndef ZEB_CLIENT_INTERRUPTION_H_
#define ZEB_CLIENT_INTERRUPTION_H_

namespace zeb {

void InstallStopHandlers();

// 0 while no stop was asked for; else the signal's number. Safe from any
// thread.
int StopSignal();

// Ends the process as the stop signal would have ended it.
[[noreturn]] void ExitForStopSignal();

// A temporary file that a second stop signal removes; a slot to forget it
// by, or -1 when every slot is taken (kTemporarySlots at once) or the path
// is too long (it is then not removed). Safe from any thread but not from
// a signal handler.
constexpr int kTemporarySlots = 16;
int RegisterTemporaryFile(const char* path);
// The file is put in place or removed: a second signal leaves it alone.
void ForgetTemporaryFile(int slot);

}  // namespace zeb

#endif  // ZEB_CLIENT_INTERRUPTION_H_
