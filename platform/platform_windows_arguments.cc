// The platform layer on Windows: the program's arguments. A file of its
// own, so that only the programs that ask for them link shell32.dll; the
// plug-in, which never does, needs kernel32.dll and msvcrt.dll alone.
#include <windows.h>

#include <shellapi.h>

#include "platform/platform.h"
#include "platform/windows_text.h"

namespace zeb::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

}  // namespace zeb::platform
