#include "client/loaded_plugin.h"

#include <dlfcn.h>

#include "client/program_files.h"

namespace zeb {
namespace {

// The first symbol missing, if any.
template <typename Fn>
void Resolve(void* handle, const char* name, Fn* fn, std::string* missing) {
  *fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (*fn == nullptr && missing->empty()) *missing = name;
}

// The smallest capacity that CS_Process accepts.
constexpr size_t kMinimumCapacity = 256;

}  // namespace

std::string LoadedPlugin::DefaultPath() { return RunningProgramFiles().plugin; }

Status LoadedPlugin::Load(const std::string& path, std::unique_ptr<LoadedPlugin>* loaded) {
  // A bare file name would make dlopen search the library path instead.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Status::Error("cannot load the plug-in " + path + ": " + (why ? why : "unknown error"));
  }
  std::unique_ptr<LoadedPlugin> plugin(new LoadedPlugin());
  plugin->path_ = path;
  std::string missing;
  Resolve(handle, "GetVersion", &plugin->GetVersion, &missing);
  Resolve(handle, "GetPlugin", &plugin->GetPlugin, &missing);
  Resolve(handle, "Info", &plugin->Info, &missing);
  Resolve(handle, "CS_PluginName", &plugin->CS_PluginName, &missing);
  Resolve(handle, "CS_VersionMjr", &plugin->CS_VersionMjr, &missing);
  Resolve(handle, "CS_VersionMnr", &plugin->CS_VersionMnr, &missing);
  Resolve(handle, "CS_ProtocolFormat", &plugin->CS_ProtocolFormat, &missing);
  Resolve(handle, "CS_Description", &plugin->CS_Description, &missing);
  Resolve(handle, "CS_GetSchema", &plugin->CS_GetSchema, &missing);
  Resolve(handle, "CS_Prepare", &plugin->CS_Prepare, &missing);
  Resolve(handle, "CS_Process", &plugin->CS_Process, &missing);
  if (!missing.empty()) {
    dlclose(handle);
    return Status::Error(path + ": the plug-in does not export " + missing);
  }
  // The handle is never closed: the processor inside lives until the process
  // ends, and unloading it while threads may still be winding down gains
  // nothing.
  *loaded = std::move(plugin);
  return Status();
}

std::string LoadedPlugin::Schema() const {
  std::vector<char> buffer(8192);
  for (;;) {
    const int32_t n = CS_GetSchema(buffer.data(), buffer.size());
    if (n <= 0) return std::string();
    // A result equal to the capacity is either a document that just fit
    // (length + 1) or one of exactly that length that was cut: grow and ask
    // again in both cases.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n - 1);
    buffer.resize(static_cast<size_t>(n) + 1);
  }
}

bool LoadedPlugin::Process(const char* request, std::vector<char>* buffer,
                           std::string_view* response) const {
  if (buffer->size() < kMinimumCapacity) buffer->resize(kMinimumCapacity);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int32_t n = CS_Process(0, request, buffer->data(), buffer->size());
    if (n <= 0) return false;
    if (static_cast<size_t>(n) < buffer->size()) {
      *response = std::string_view(buffer->data(), static_cast<size_t>(n) - 1);
      return true;
    }
    // Cut short (or exactly filling the buffer): n is the full length.
    buffer->resize(static_cast<size_t>(n) + 1);
  }
  return false;
}

std::string LoadedPlugin::Process(const std::string& request, int32_t* result) const {
  std::vector<char> buffer(4096, '\0');
  int32_t n = CS_Process(0, request.c_str(), buffer.data(), buffer.size());
  if (n >= static_cast<int32_t>(buffer.size())) {
    buffer.assign(static_cast<size_t>(n) + 1, '\0');
    n = CS_Process(0, request.c_str(), buffer.data(), buffer.size());
  }
  if (result != nullptr) *result = n;
  return std::string(buffer.data());
}

}  // namespace zeb
