// The built plug-in loaded with dlopen, as a host loads it, for the
// benchmarks and their helper. One per process: the processor inside lives
// as long as the process. Not thread-safe while loading.
#ifndef ZEB_BENCH_PLUGIN_HANDLE_H_
#define ZEB_BENCH_PLUGIN_HANDLE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zeb::bench {

struct PluginHandle {
  using PrepareFn = bool (*)(const char*);
  using ProcessFn = int32_t (*)(int32_t, const char*, char*, uint64_t);

  // Loads the library at path; false with a message in error.
  bool Load(const std::string& path, std::string* error);

  // The response text of CS_Process, with a buffer large enough for it.
  std::string Process(const std::string& request) const;

  void* handle = nullptr;
  PrepareFn CS_Prepare = nullptr;
  ProcessFn CS_Process = nullptr;
};

// The plug-in beside the running executable.
std::string DefaultPluginPath();

// The directory of the running executable, with a trailing '/'.
std::string ExecutableDir();

// The lines of a file without their line feeds, blank lines dropped; false
// when the file cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>* lines);

}  // namespace zeb::bench

#endif  // ZEB_BENCH_PLUGIN_HANDLE_H_
