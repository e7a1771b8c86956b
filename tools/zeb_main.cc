// The zeb command: see tools/commands.h.
#include "tools/commands.h"

int main(int argc, char** argv) { return zeb::RunZeb(argc, argv); }
