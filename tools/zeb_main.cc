// The zeb command: see tools/commands.h.
#include "platform/platform.h"
#include "tools/commands.h"

int main(int argc, char** argv) {
  zeb::platform::UseBinaryStandardStreams();
  return zeb::RunZeb(argc, argv);
}
