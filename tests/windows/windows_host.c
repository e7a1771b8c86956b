/* A Windows host written in C against the exported header, as a desktop
 * program loads the plug-in: LoadLibrary by path, every export found by its
 * plain name with GetProcAddress, the literal requests and responses of the
 * protocol, and the processor called through its dispatch table.
 *
 *   windows_host.exe DLL TABLES_DIR KEY_FILE [IN_CODE_PAGE_DIR OUTSIDE_DIR]
 *
 * The key setting is made after the program has started, as a host does.
 * The two folders hold the same tables, named with a letter of the code
 * page that is not ASCII and with letters outside it: the plug-in takes a
 * folder in UTF-8, or in the code page when the text is not UTF-8. */
#include <windows.h>

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "zeb_plugin.h"

static int failures = 0;

#define CHECK(cond)                                         \
  do {                                                      \
    if (!(cond)) {                                          \
      fprintf(stderr, "windows_host: failed: %s\n", #cond); \
      ++failures;                                           \
    }                                                       \
  } while (0)

typedef int32_t (*GetVersionFn)(void);
typedef IProcessor* (*GetPluginFn)(void);
typedef PluginInfo* (*InfoFn)(PluginInfo*);
typedef const char* (*TextFn)(void);
typedef int32_t (*NumberFn)(void);
typedef int32_t (*GetSchemaFn)(char*, uint64_t);
typedef bool (*PrepareFn)(const char*);
typedef int32_t (*ProcessFn)(int32_t, const char*, char*, uint64_t);

/* IProcessor's dispatch table as MinGW-w64 lays it out (the Itanium C++
 * ABI): the complete and the deleting destructor, then Process, GetSchema
 * and Prepare, each called with the object first in the x64 convention. */
typedef int32_t (*MemberProcessFn)(IProcessor*, int32_t, const char*, char*, uint64_t);
typedef int32_t (*MemberGetSchemaFn)(IProcessor*, char*, uint64_t);
typedef bool (*MemberPrepareFn)(IProcessor*, const char*);

static const char kUnknownRequest[] =
    "{\"Group\":\"XYZ\",\"Spell\":{\"Id\":\"S1\",\"PROCODET\":\"AB1\",\"Episodes\":[{\"Id\":\"E1\","
    "\"Diagnosis\":[\"A01\",\"B02\"]},{\"Id\":\"E2\"}]}}";
static const char kUnknownResponse[] =
    "{\"Success\":false,\"Errors\":[{\"Field\":\"PLUGIN\",\"Message\":\"Unknown grouping method, "
    "please use "
    "APC/NAC\",\"Value\":\"\",\"Index\":\"\",\"Section\":\"episode\"}],\"Episodes\":[{\"Id\":"
    "\"E1\",\"Success\":false},{\"Id\":\"E2\",\"Success\":false}]}";
static const char kEmptyNacRequest[] = "{\"Group\":\"NAC\",\"Spell\":{\"Id\":\"S9\"}}";
static const char kEmptyNacResponse[] =
    "{\"Success\":false,\"Errors\":[{\"Field\":\"PLUGIN\",\"Message\":\"Internal grouping "
    "processor "
    "error\",\"Value\":\"\",\"Index\":\"\",\"Section\":\"episode\"}],\"Episodes\":[]}";

/* The program's argument i in UTF-8, from the command line's UTF-16. */
static void Utf8Argument(int i, char* out, int size) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  out[0] = '\0';
  if (wide != NULL && i < count)
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, out, size, NULL, NULL);
  LocalFree(wide);
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    fprintf(stderr, "usage: windows_host DLL TABLES_DIR KEY_FILE [IN_CODE_PAGE_DIR OUTSIDE_DIR]\n");
    return 2;
  }
  HMODULE plugin = LoadLibraryA(argv[1]);
  if (plugin == NULL) {
    fprintf(stderr, "windows_host: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }

  /* Every export under its exact name: the C functions and IProcessor. */
  static const char* const kExports[] = {"GetVersion",
                                         "GetPlugin",
                                         "Info",
                                         "CS_PluginName",
                                         "CS_VersionMjr",
                                         "CS_VersionMnr",
                                         "CS_ProtocolFormat",
                                         "CS_Description",
                                         "CS_GetSchema",
                                         "CS_Prepare",
                                         "CS_Process",
                                         "_ZN10IProcessorC1Ev",
                                         "_ZN10IProcessorC2Ev",
                                         "_ZN10IProcessorC1ERKS_",
                                         "_ZN10IProcessorC2ERKS_",
                                         "_ZN10IProcessorD0Ev",
                                         "_ZN10IProcessorD1Ev",
                                         "_ZN10IProcessorD2Ev",
                                         "_ZN10IProcessoraSERKS_",
                                         "_ZTI10IProcessor",
                                         "_ZTS10IProcessor",
                                         "_ZTV10IProcessor"};
  for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
    if (GetProcAddress(plugin, kExports[i]) == NULL) {
      fprintf(stderr, "windows_host: failed: no export %s\n", kExports[i]);
      ++failures;
    }
  }
  /* Decorated forms of the C names would mean a wrong calling convention. */
  CHECK(GetProcAddress(plugin, "_CS_Process") == NULL &&
        GetProcAddress(plugin, "CS_Process@32") == NULL);
  if (failures > 0) return 1;

  GetVersionFn get_version = (GetVersionFn)(void*)GetProcAddress(plugin, "GetVersion");
  GetPluginFn get_plugin = (GetPluginFn)(void*)GetProcAddress(plugin, "GetPlugin");
  InfoFn info = (InfoFn)(void*)GetProcAddress(plugin, "Info");
  TextFn plugin_name = (TextFn)(void*)GetProcAddress(plugin, "CS_PluginName");
  NumberFn version_major = (NumberFn)(void*)GetProcAddress(plugin, "CS_VersionMjr");
  NumberFn version_minor = (NumberFn)(void*)GetProcAddress(plugin, "CS_VersionMnr");
  TextFn protocol = (TextFn)(void*)GetProcAddress(plugin, "CS_ProtocolFormat");
  TextFn description = (TextFn)(void*)GetProcAddress(plugin, "CS_Description");
  GetSchemaFn get_schema = (GetSchemaFn)(void*)GetProcAddress(plugin, "CS_GetSchema");
  PrepareFn prepare = (PrepareFn)(void*)GetProcAddress(plugin, "CS_Prepare");
  ProcessFn process = (ProcessFn)(void*)GetProcAddress(plugin, "CS_Process");

  /* The identities, and the record whose texts are those of the functions. */
  CHECK(get_version() == 11);
  CHECK(version_major() == 1 && version_minor() == 0);
  CHECK(strcmp(plugin_name(), "ZEB_2425") == 0);
  CHECK(strcmp(protocol(), "JSON") == 0);
  CHECK(strcmp(description(), "Halvard 2024/25 Operational Tool") == 0);
  PluginInfo record;
  memset(&record, 0xAB, sizeof record);
  CHECK(sizeof record == 40);
  CHECK(info(&record) == &record);
  CHECK(record.version == 1);
  CHECK(record.pluginName == plugin_name());
  CHECK(strcmp(record.pluginKind, "Processor") == 0);
  CHECK(record.protocolFormat == protocol() && record.description == description());

  /* Before preparation: the unknown-method response, byte for byte, and
   * the limits of the buffer. */
  char buffer[4096];
  CHECK(process(0, kUnknownRequest, buffer, 256) == 215);
  CHECK(strcmp(buffer, kUnknownResponse) == 0 && strlen(kUnknownResponse) == 214);
  memset(buffer, 'x', sizeof buffer);
  CHECK(process(0, kUnknownRequest, buffer, 255) == 0 && buffer[0] == 'x');
  CHECK(process(0, "{\"Spell\":{}}", buffer, sizeof buffer) == 3 && strcmp(buffer, "{}") == 0);
  CHECK(process(0, NULL, buffer, sizeof buffer) == 3 && strcmp(buffer, "{}") == 0);
  CHECK(get_schema(NULL, 0) > 0);

  /* Preparation: no key yet, then the key set by the host, with a Windows
   * path (drive letter, backslashes) to the tables. */
  SetEnvironmentVariableA("ZEB_TABLE_KEY", NULL);
  SetEnvironmentVariableA("ZEB_TABLE_KEY_FILE", NULL);
  CHECK(!prepare(argv[2]));
  CHECK(!prepare("C:\\no such folder\\"));
  SetEnvironmentVariableA("ZEB_TABLE_KEY_FILE", argv[3]);
  CHECK(prepare(argv[2]));
  if (argc == 6) {
    char utf8[MAX_PATH * 4];
    CHECK(prepare(argv[4])); /* in the code page: its letter is not UTF-8 */
    Utf8Argument(4, utf8, sizeof utf8);
    CHECK(strcmp(utf8, argv[4]) != 0 && prepare(utf8));
    Utf8Argument(5, utf8, sizeof utf8);
    CHECK(prepare(utf8));
    CHECK(!prepare(argv[5])); /* the code page has no such letters: '?' */
  }
  CHECK(process(0, kEmptyNacRequest, buffer, sizeof buffer) == 150);
  CHECK(strcmp(buffer, kEmptyNacResponse) == 0 && strlen(kEmptyNacResponse) == 149);
  const int32_t schema_length = get_schema(NULL, 0);
  CHECK(schema_length > 1000 && schema_length < (int32_t)sizeof buffer);
  CHECK(get_schema(buffer, sizeof buffer) == schema_length + 1);
  CHECK(strncmp(buffer, "{\"SchemaHeader\"", 15) == 0 || buffer[0] == '{');

  /* The processor itself, through its dispatch table. */
  IProcessor* processor = get_plugin();
  CHECK(processor != NULL && processor == get_plugin());
  void** table = *(void***)processor;
  MemberProcessFn member_process = (MemberProcessFn)table[2];
  MemberGetSchemaFn member_schema = (MemberGetSchemaFn)table[3];
  MemberPrepareFn member_prepare = (MemberPrepareFn)table[4];
  char other[4096];
  CHECK(member_process(processor, 0, kUnknownRequest, other, sizeof other) == 215);
  CHECK(strcmp(other, kUnknownResponse) == 0);
  CHECK(member_schema(processor, other, sizeof other) == schema_length + 1);
  CHECK(memcmp(other, buffer, (size_t)schema_length) == 0);
  CHECK(!member_prepare(processor, "C:\\no such folder\\"));
  /* A failed preparation keeps the tables of the last one. */
  CHECK(process(0, kEmptyNacRequest, buffer, sizeof buffer) == 150);

  if (failures > 0) return 1;
  printf("windows_host: ok\n");
  return 0;
}
