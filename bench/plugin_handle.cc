/*
 * Opens the plug-in library, resolves its two C entry points and turns a call that fills a
 * caller's buffer into one that returns a string. Load must succeed before Process, which calls
 * through the pointer that Load sets. The path helpers find the library beside the running
 * executable.
 */
#include "bench/plugin_handle.h"

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>

namespace zeb::bench {

bool PluginHandle::Load(const std::string& path, std::string* error) {
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = dlerror();
    return false;
  }
  CS_Prepare = reinterpret_cast<PrepareFn>(dlsym(handle, "CS_Prepare"));
  CS_Process = reinterpret_cast<ProcessFn>(dlsym(handle, "CS_Process"));
  if (CS_Prepare == nullptr || CS_Process == nullptr) {
    *error = path + " lacks CS_Prepare or CS_Process";
    return false;
  }
  return true;
}

std::string PluginHandle::Process(const std::string& request) const {
  std::vector<char> buffer(1 << 16);
  int32_t n = CS_Process(0, request.c_str(), buffer.data(), buffer.size());
  // A count equal to the buffer size leaves no room for the final NUL, so 65536 already brings a
  // second call, with 65537 bytes.
  if (n >= static_cast<int32_t>(buffer.size())) {
    buffer.resize(static_cast<size_t>(n) + 1);
    n = CS_Process(0, request.c_str(), buffer.data(), buffer.size());
  }
  return n > 0 ? std::string(buffer.data()) : std::string();
}

std::string ExecutableDir() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "./";
  // readlink writes no NUL, so the length must be passed on.
  std::string exe(path.data(), static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

std::string DefaultPluginPath() { return ExecutableDir() + "ProcessorZEB_2425_x64.so"; }

bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines->push_back(line);
  }
  return !in.bad();
}

}  // namespace zeb::bench
