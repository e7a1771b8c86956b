// The exported functions: thin forwarders to the processor. Nothing thrown
// below them ever reaches the host; each says what it returns then. (The
// processor's own operations catch as well, for hosts that call it directly.)
#include <new>

#include "plugin/processor.h"
#include "zeb_plugin.h"

namespace {
const char kPluginName[] = "ZEB_2425";
const char kPluginKind[] = "Processor";
const char kProtocolFormat[] = "JSON";
const char kDescription[] = "Halvard 2024/25 Operational Tool";

// On an internal failure the caller's buffer holds an empty text (when it
// could hold the response at all), never part of a response.
void ClearBuffer(char* buffer, uint64_t capacity, uint64_t minimum) {
  if (buffer != nullptr && capacity >= minimum && capacity > 0) buffer[0] = '\0';
}
}  // namespace

extern "C" {

ZEB_EXPORT int32_t GetVersion(void) { return 11; }

// nullptr when the processor could not be constructed (memory exhaustion).
ZEB_EXPORT IProcessor* GetPlugin(void) {
  try {
    return &zeb::GetProcessor();
  } catch (...) {
    return nullptr;
  }
}

ZEB_EXPORT PluginInfo* Info(PluginInfo* info) {
  if (info == nullptr) return nullptr;
  info->version = 1;
  info->pluginName = kPluginName;
  info->pluginKind = kPluginKind;
  info->protocolFormat = kProtocolFormat;
  info->description = kDescription;
  return info;
}

ZEB_EXPORT const char* CS_PluginName(void) { return kPluginName; }
ZEB_EXPORT int32_t CS_VersionMjr(void) { return 1; }
ZEB_EXPORT int32_t CS_VersionMnr(void) { return 0; }
ZEB_EXPORT const char* CS_ProtocolFormat(void) { return kProtocolFormat; }
ZEB_EXPORT const char* CS_Description(void) { return kDescription; }

// 0 on an internal failure.
ZEB_EXPORT int32_t CS_GetSchema(char* buffer, uint64_t capacity) {
  try {
    IProcessor* processor = GetPlugin();
    return processor ? processor->GetSchema(buffer, capacity) : 0;
  } catch (...) {
    ClearBuffer(buffer, capacity, 1);
    return 0;
  }
}

// false on an internal failure.
ZEB_EXPORT bool CS_Prepare(const char* directory) {
  try {
    IProcessor* processor = GetPlugin();
    return processor ? processor->Prepare(directory) : false;
  } catch (...) {
    return false;
  }
}

// 0 on an internal failure, with an empty text in the buffer.
ZEB_EXPORT int32_t CS_Process(int32_t ignored, const char* request, char* buffer,
                              uint64_t capacity) {
  try {
    IProcessor* processor = GetPlugin();
    return processor ? processor->Process(ignored, request, buffer, capacity) : 0;
  } catch (...) {
    ClearBuffer(buffer, capacity, 256);
    return 0;
  }
}

}  // extern "C"
