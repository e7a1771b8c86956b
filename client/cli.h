// What every subcommand of zeb shares: exit statuses and messages on
// standard error. The option parser is client/command_line.h.
#ifndef ZEB_CLIENT_CLI_H_
#define ZEB_CLIENT_CLI_H_

#include <string>

#include "client/command_line.h"

namespace zeb {

inline constexpr int kExitOk = 0;
// The plug-in or the reference tables could not be loaded; `tables check`
// found problems.
inline constexpr int kExitTables = 1;
// Bad options or arguments, an input that cannot be opened, an output that
// cannot be created.
inline constexpr int kExitUsage = 2;
// Reading the input or writing the output failed part way through.
inline constexpr int kExitIo = 3;

// Prints "zeb: <message>" (or "zeb CMD: <message>") on standard error.
void PrintError(const std::string& command, const std::string& message);

// PrintError with a pointer to the command's help; returns kExitUsage.
int UsageError(const std::string& command, const std::string& message);

// "1,234,567".
std::string WithThousands(unsigned long long n);

// The whole of a small file (a key, a token, a summary); false when it
// cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text);

}  // namespace zeb

#endif  // ZEB_CLIENT_CLI_H_
