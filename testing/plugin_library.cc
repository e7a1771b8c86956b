/*
 * Opens the built plug-in, looks its exports up by name and wraps the two that write into a
 * caller's buffer so that tests get strings back. Process and Schema call through the pointers
 * that Get fills, so they need the object it returns.
 */
#include "testing/plugin_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <vector>

#include "testing/test_support.h"

namespace zeb::testing {
namespace {

template <typename Fn>
void Resolve(void* handle, const char* name, Fn& fn) {
  // The cast is unchecked: Fn, deduced from the member passed in, must match the export's real
  // signature.
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (fn == nullptr) throw std::runtime_error(std::string("missing export ") + name);
}

}  // namespace

PluginLibrary& PluginLibrary::Get() {
  // A throw leaves the static uninitialised, so the next Get tries the load again.
  static PluginLibrary library = [] {
    PluginLibrary lib;
    lib.handle = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) throw std::runtime_error(dlerror());
    Resolve(lib.handle, "GetVersion", lib.GetVersion);
    Resolve(lib.handle, "GetPlugin", lib.GetPlugin);
    Resolve(lib.handle, "Info", lib.Info);
    Resolve(lib.handle, "CS_PluginName", lib.CS_PluginName);
    Resolve(lib.handle, "CS_VersionMjr", lib.CS_VersionMjr);
    Resolve(lib.handle, "CS_VersionMnr", lib.CS_VersionMnr);
    Resolve(lib.handle, "CS_ProtocolFormat", lib.CS_ProtocolFormat);
    Resolve(lib.handle, "CS_Description", lib.CS_Description);
    Resolve(lib.handle, "CS_GetSchema", lib.CS_GetSchema);
    Resolve(lib.handle, "CS_Prepare", lib.CS_Prepare);
    Resolve(lib.handle, "CS_Process", lib.CS_Process);
    return lib;
  }();
  return library;
}

std::string PluginLibrary::Process(const std::string& request, int32_t* result) const {
  std::vector<char> buffer(4096);
  int32_t n = CS_Process(0, request.c_str(), buffer.data(), buffer.size());
  // A count of 4096 or more repeats the request with more room: 5000 gives 5001 bytes. A negative
  // count doesn't.
  if (n >= static_cast<int32_t>(buffer.size())) {
    buffer.resize(static_cast<size_t>(n) + 1);
    n = CS_Process(0, request.c_str(), buffer.data(), buffer.size());
  }
  if (result) *result = n;
  return std::string(buffer.data());
}

std::string PluginLibrary::Schema() const {
  // The null buffer of size 0 asks for the length alone.
  const int32_t length = CS_GetSchema(nullptr, 0);
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  CS_GetSchema(buffer.data(), buffer.size());
  return std::string(buffer.data());
}

}  // namespace zeb::testing
