// The grouping plug-in loaded with dlopen by path, as any host loads it, and
// reached only through the exported functions of zeb_plugin.h: the one
// loader of zeb, the benchmarks and the end-to-end tests. The library stays
// loaded until the process ends (the processor inside lives as long as the
// process). After Prepare has returned, Process may be called from many
// threads at once.
#ifndef ZEB_CLIENT_LOADED_PLUGIN_H_
#define ZEB_CLIENT_LOADED_PLUGIN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zeb_plugin.h"

#include "base/status.h"

namespace zeb {

inline constexpr const char* kPluginFileName = "ProcessorZEB_2425_x64.so";

class LoadedPlugin {
 public:
  // Sets *loaded; an error, *loaded untouched, when the library cannot be
  // loaded or lacks an export.
  static Status Load(const std::string& path, std::unique_ptr<LoadedPlugin>* loaded);

  // The ProcessorZEB_2425_x64.so that comes with the running executable
  // (beside it, or in its prefix's lib/zeb/: client/program_files.h).
  static std::string DefaultPath();

  const std::string& path() const { return path_; }

  // Every export, by its exported name.
  int32_t (*GetVersion)() = nullptr;
  IProcessor* (*GetPlugin)() = nullptr;
  PluginInfo* (*Info)(PluginInfo*) = nullptr;
  const char* (*CS_PluginName)() = nullptr;
  int32_t (*CS_VersionMjr)() = nullptr;
  int32_t (*CS_VersionMnr)() = nullptr;
  const char* (*CS_ProtocolFormat)() = nullptr;
  const char* (*CS_Description)() = nullptr;
  int32_t (*CS_GetSchema)(char*, uint64_t) = nullptr;
  bool (*CS_Prepare)(const char*) = nullptr;
  int32_t (*CS_Process)(int32_t, const char*, char*, uint64_t) = nullptr;

  bool Prepare(const std::string& directory) const { return CS_Prepare(directory.c_str()); }

  // The whole schema document.
  std::string Schema() const;

  // Groups one zero-terminated request. The response is left in buffer
  // (which grows when the response does not fit, so nothing is ever cut
  // short) and *response views it until the next call with the same
  // buffer. False when the plug-in gave no response at all.
  bool Process(const char* request, std::vector<char>* buffer, std::string_view* response) const;

  // The same with a buffer of its own: the response text (the text the
  // plug-in left in the buffer when it gave no response), and CS_Process's
  // last result in *result.
  std::string Process(const std::string& request, int32_t* result = nullptr) const;

 private:
  LoadedPlugin() = default;
  std::string path_;
};

}  // namespace zeb

#endif  // ZEB_CLIENT_LOADED_PLUGIN_H_
