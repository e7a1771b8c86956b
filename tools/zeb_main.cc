// The zeb command: see tools/commands.h.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/commands.h"

int main(int argc, char** argv) {
  zeb::platform::UseBinaryStandardStreams();
  // In UTF-8, as every text of the tree (on Windows argv holds the code page's).
  std::vector<std::string> arguments = zeb::platform::ProgramArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return zeb::RunZeb(static_cast<int>(arguments.size()), pointers.data());
}
