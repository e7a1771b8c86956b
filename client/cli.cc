/*
 * Turns the Status a command ends with into at most one line on standard error and then into the
 * exit status of the process. Show prints the text and hands back the same kind with an empty
 * message, so a second Show stays silent while ExitStatusOf, which looks at the kind alone, still
 * gives the same number. The remaining helpers format numbers, write output and read files, and
 * keep no state between calls.
 */
#include "client/cli.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/regular_file.h"
#include "client/interruption.h"
#include "platform/platform.h"

namespace zeb {

std::string ProgramName(const std::string& command) {
  return command.empty() ? "zeb" : "zeb " + command;
}

std::string HelpHint(const std::string& command) {
  return " (see '" + ProgramName(command) + " --help')";
}

void PrintMessage(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", ProgramName(command).c_str(), message.c_str());
}

Status Shown(StatusKind kind) {
  return kind == StatusKind::kOk ? Status() : Status::Error(kind, std::string());
}

Status Show(const std::string& program, const Status& status, const std::string& usageHint) {
  if (!status.ok() && !status.message().empty() && status.kind() != StatusKind::kInterrupted) {
    const std::string hint = status.kind() == StatusKind::kUsage ? usageHint : std::string();
    std::fprintf(stderr, "%s: %s%s\n", program.c_str(), status.ToString().c_str(), hint.c_str());
  }
  return Shown(status.kind());
}

int ExitStatusOf(const Status& status) {
  switch (status.kind()) {
    case StatusKind::kOk:
      return 0;
    case StatusKind::kTables:
    case StatusKind::kDifferent:
      return 1;
    case StatusKind::kUsage:
    case StatusKind::kUnopenable:
      return 2;
    case StatusKind::kIo:
      return 3;
    case StatusKind::kNothingGrouped:
      return 4;
    case StatusKind::kInterrupted:
      // Does not return, so control cannot reach the return below; that one serves a kind with no
      // case here.
      ExitForStopSignal();
  }
  return 1;
}

bool WriteStandardOutput(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

std::string WithThousands(unsigned long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in before a digit when the digits left, itself included, are a multiple of
    // three: 1234567 gets one at i = 1 (6 left) and at i = 4 (3 left). The test of i keeps 123456
    // from starting with one.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  if (!IsRegularFile(path)) return false;
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return !in.bad();
}

}  // namespace zeb
