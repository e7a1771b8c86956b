// The built plug-in loaded with dlopen, exactly as a host loads it, with
// every export resolved by name. One per test process: the processor inside
// lives as long as the process.
#ifndef ZEB_TESTING_PLUGIN_LIBRARY_H_
#define ZEB_TESTING_PLUGIN_LIBRARY_H_

#include <cstdint>
#include <string>

#include "zeb_plugin.h"

namespace zeb::testing {

struct PluginLibrary {
  using GetVersionFn = int32_t (*)();
  using GetPluginFn = IProcessor* (*)();
  using InfoFn = PluginInfo* (*)(PluginInfo*);
  using TextFn = const char* (*)();
  using IntFn = int32_t (*)();
  using GetSchemaFn = int32_t (*)(char*, uint64_t);
  using PrepareFn = bool (*)(const char*);
  using ProcessFn = int32_t (*)(int32_t, const char*, char*, uint64_t);

  // Loads the plug-in of the build tree; fails the test on error.
  static PluginLibrary& Get();

  void* handle = nullptr;
  GetVersionFn GetVersion = nullptr;
  GetPluginFn GetPlugin = nullptr;
  InfoFn Info = nullptr;
  TextFn CS_PluginName = nullptr;
  IntFn CS_VersionMjr = nullptr;
  IntFn CS_VersionMnr = nullptr;
  TextFn CS_ProtocolFormat = nullptr;
  TextFn CS_Description = nullptr;
  GetSchemaFn CS_GetSchema = nullptr;
  PrepareFn CS_Prepare = nullptr;
  ProcessFn CS_Process = nullptr;

  // The response text of CS_Process with a buffer large enough for it.
  std::string Process(const std::string& request, int32_t* result = nullptr) const;
  // The schema document, whole.
  std::string Schema() const;
};

}  // namespace zeb::testing

#endif  // ZEB_TESTING_PLUGIN_LIBRARY_H_
