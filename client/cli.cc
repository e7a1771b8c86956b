#include "client/cli.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zeb {

void PrintError(const std::string& command, const std::string& message) {
  const std::string prefix = command.empty() ? "zeb" : "zeb " + command;
  std::fprintf(stderr, "%s: %s\n", prefix.c_str(), message.c_str());
}

int UsageError(const std::string& command, const std::string& message) {
  const std::string help = command.empty() ? "zeb --help" : "zeb " + command + " --help";
  PrintError(command, message + " (see '" + help + "')");
  return kExitUsage;
}

std::string WithThousands(unsigned long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return !in.bad();
}

}  // namespace zeb
