// zeb-tables: enciphers and deciphers reference table files for the people
// who maintain them. The command itself lives in client/table_tool.cc.
#include <iostream>
#include <string>
#include <vector>

#include "client/cli.h"
#include "client/table_tool.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = zeb::platform::ProgramArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  zeb::Status status;
  try {
    status = zeb::RunTableCommand("zeb-tables", args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    status = zeb::Status::Error(e.what());
  }
  return zeb::ExitStatusOf(zeb::Show("zeb-tables", status, zeb::TableToolUsageHint("zeb-tables")));
}
