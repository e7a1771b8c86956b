// What every subcommand of zeb shares: how an error ends a command (its
// message on standard error and the exit status of its kind, decided here
// once), messages along the way, and small helpers. The option parser is
// client/command_line.h.
#ifndef ZEB_CLIENT_CLI_H_
#define ZEB_CLIENT_CLI_H_

#include <string>

#include "base/status.h"
#include "client/command_line.h"

namespace zeb {

// "zeb" for the program itself (command empty), else "zeb COMMAND": how its
// messages begin.
std::string ProgramName(const std::string& command);

// " (see 'zeb --help')" or " (see 'zeb COMMAND --help')": what follows the
// message of a usage error.
std::string HelpHint(const std::string& command);

// Prints "zeb: <message>" (or "zeb CMD: <message>") on standard error: a
// warning or a note along the way. The error a command ends with is shown
// by Show, once.
void PrintMessage(const std::string& command, const std::string& message);

// An error of kind that the command has shown already (a report on
// standard output, messages along the way): Show adds nothing to it, and
// its kind still decides the exit status.
Status Shown(StatusKind kind);

// Shows a failed status on standard error as "PROGRAM: " and its text
// (ToString), a usage error followed by usageHint; nothing for ok, an
// error shown already or an interruption. Returns the status as shown.
Status Show(const std::string& program, const Status& status, const std::string& usageHint);

// The exit status of a status's kind: 0 ok; 1 the plug-in or the tables
// could not be loaded (or a table check found problems, or zeb diff found
// differences); 2 a usage error,
// or an input or output that cannot be opened; 3 reading or writing failed
// part way through. An interruption ends the process as its stop signal
// ends a program (130 for Ctrl-C, 143 for SIGTERM) and does not return.
int ExitStatusOf(const Status& status);

// Writes text to standard output and flushes it; false when not all of it
// got there.
bool WriteStandardOutput(const std::string& text);

// "1,234,567".
std::string WithThousands(unsigned long long n);

// The whole of a small file (a key, a token, a summary); false when it
// cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text);

}  // namespace zeb

#endif  // ZEB_CLIENT_CLI_H_
