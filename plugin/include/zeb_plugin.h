/* The plug-in's whole public surface: the exported C functions, the record
 * PluginInfo and the abstract class IProcessor. A host includes this header
 * and nothing else. It compiles as C (without IProcessor's members) and C++. */
#ifndef ZEB_PLUGIN_H_
#define ZEB_PLUGIN_H_

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Exported: on Linux by visibility (the build hides everything else); the
 * Windows DLL exports the names of its export list (cmake/zeb_plugin.def). */
#ifdef _WIN32
#define ZEB_EXPORT
#else
#define ZEB_EXPORT __attribute__((visibility("default")))
#endif

/* Filled by Info; every member is 8 bytes wide, in this order. The texts have
 * static storage duration and are never freed by the caller. */
typedef struct PluginInfo {
  int64_t version;
  const char* pluginName;
  const char* pluginKind;
  const char* protocolFormat;
  const char* description;
} PluginInfo;

#ifdef __cplusplus
/* The processor behind the exported functions, callable directly by a host
 * compiled against this interface. GetPlugin returns the one instance. */
class ZEB_EXPORT IProcessor {
 public:
  IProcessor();
  IProcessor(const IProcessor& other);
  virtual ~IProcessor();
  IProcessor& operator=(const IProcessor& other);

  /* Groups one request; see CS_Process. */
  virtual int32_t Process(int32_t ignored, const char* request, char* buffer,
                          uint64_t capacity) = 0;
  /* Writes the schema document; see CS_GetSchema. */
  virtual int32_t GetSchema(char* buffer, uint64_t capacity) = 0;
  /* Loads the tables from a directory and prepares the modes; see CS_Prepare. */
  virtual bool Prepare(const char* directory) = 0;
};
extern "C" {
#else
typedef struct IProcessor IProcessor;
#endif

/* 11. On Windows the name is also that of a function of the system's own
 * (kernel32's GetVersion, declared by windows.h), so there the header
 * declares it only for the plug-in's own build; a host finds it with
 * GetProcAddress(library, "GetVersion") as every other export. */
#if !defined(_WIN32) || defined(ZEB_BUILDING_PLUGIN)
ZEB_EXPORT int32_t GetVersion(void);
#endif
/* The process-wide processor, constructed on the first call (thread-safe). */
ZEB_EXPORT IProcessor* GetPlugin(void);
/* Fills all five members of *info and returns info. */
ZEB_EXPORT PluginInfo* Info(PluginInfo* info);
/* "ZEB_2425". */
ZEB_EXPORT const char* CS_PluginName(void);
/* 1. */
ZEB_EXPORT int32_t CS_VersionMjr(void);
/* 0. */
ZEB_EXPORT int32_t CS_VersionMnr(void);
/* "JSON". */
ZEB_EXPORT const char* CS_ProtocolFormat(void);
/* "Halvard 2024/25 Operational Tool". */
ZEB_EXPORT const char* CS_Description(void);

/* Writes the schema document into buffer (at most capacity bytes, always
 * zero-terminated when capacity > 0) and returns its length, plus one for the
 * zero byte when it fit. A null buffer or capacity 0 writes nothing and
 * returns the document's length. On an internal failure (memory exhaustion)
 * returns 0. */
ZEB_EXPORT int32_t CS_GetSchema(char* buffer, uint64_t capacity);

/* Loads the six tables from directory (the text is followed directly by each
 * file name, so it ends with a path separator) with the key of the setting
 * ZEB_TABLE_KEY or ZEB_TABLE_KEY_FILE, and prepares both modes. True on
 * success. When a table cannot be loaded (a file missing or unreadable, a
 * rule naming a list or rule that does not exist) nothing changes: the
 * processor keeps grouping with the tables of the last load that succeeded,
 * if any. When every table loads but a mode cannot bind what it needs (a list
 * or identification table missing), the new tables are kept, the modes group
 * with what they could bind, and the result is false. Must not run
 * concurrently with any other call. */
ZEB_EXPORT bool CS_Prepare(const char* directory);

/* Groups the JSON request and writes the JSON response into buffer. Returns
 * the response's length plus one for the zero byte when it fit below
 * capacity, the response's length when it did not (the buffer then holds its
 * first capacity - 1 bytes and a zero byte), 0 when buffer is null or
 * capacity is below 256, and 0 on an internal failure (memory exhaustion).
 * The first argument is never read. Safe to call from many threads at once
 * after CS_Prepare has returned. */
ZEB_EXPORT int32_t CS_Process(int32_t ignored, const char* request, char* buffer,
                              uint64_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* ZEB_PLUGIN_H_ */
