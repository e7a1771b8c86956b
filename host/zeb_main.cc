// The zeb command: see host/commands.h.
#include "host/commands.h"

int main(int argc, char** argv) { return zeb::RunZeb(argc, argv); }
