/* A minimal host written in C against the exported header: it loads the
 * plug-in by path and calls every C function once. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "zeb_plugin.h"

/* Returns from the enclosing function, so it fits only functions that return int; the do/while
   makes a use with its semicolon one statement, even under an if without braces. */
#define CHECK(cond)                                   \
  do {                                                \
    if (!(cond)) {                                    \
      fprintf(stderr, "c_host: failed: %s\n", #cond); \
      return 1;                                       \
    }                                                 \
  } while (0)

int main(int argc, char** argv) {
  CHECK(argc == 2);
  /* RTLD_NOW resolves undefined functions during the load, so a missing one fails here and not at
     its first call. */
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  CHECK(plugin != NULL);

  int32_t (*get_version)(void) = (int32_t(*)(void))dlsym(plugin, "GetVersion");
  PluginInfo* (*info)(PluginInfo*) = (PluginInfo * (*)(PluginInfo*)) dlsym(plugin, "Info");
  const char* (*name)(void) = (const char* (*)(void))dlsym(plugin, "CS_PluginName");
  int32_t (*get_schema)(char*, uint64_t) =
      (int32_t(*)(char*, uint64_t))dlsym(plugin, "CS_GetSchema");
  bool (*prepare)(const char*) = (bool (*)(const char*))dlsym(plugin, "CS_Prepare");
  int32_t (*process)(int32_t, const char*, char*, uint64_t) =
      (int32_t(*)(int32_t, const char*, char*, uint64_t))dlsym(plugin, "CS_Process");
  IProcessor* (*get_plugin)(void) = (IProcessor * (*)(void)) dlsym(plugin, "GetPlugin");
  /* dlsym gives NULL for a name it cannot find, so this must come before the first call through
     these pointers. */
  CHECK(get_version && info && name && get_schema && prepare && process && get_plugin);

  CHECK(get_version() == 11);
  PluginInfo record;
  CHECK(info(&record) == &record);
  CHECK(record.version == 1 && strcmp(record.pluginName, name()) == 0);
  CHECK(get_plugin() != NULL);

  char buffer[512];
  /* The count includes the terminating zero: 86 characters of schema, as no preparation has run
     yet. */
  CHECK(get_schema(buffer, sizeof buffer) == 87);
  CHECK(!prepare("/nonexistent/"));
  /* Still without tables after the failed preparation: the two characters of "{}" and the
     terminating zero make 3. */
  CHECK(process(0, "{\"Spell\":{}}", buffer, sizeof buffer) == 3);
  CHECK(strcmp(buffer, "{}") == 0);
  dlclose(plugin);
  printf("c_host: ok\n");
  return 0;
}
