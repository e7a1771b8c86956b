// zeb serve where the workbench is not built (the Windows build: its HTTP
// library and its child processes are POSIX ones): the command is listed, so
// that `zeb help serve` and `zeb serve` say so rather than "unknown command".
#include "tools/commands.h"

namespace zeb {
namespace {

Status RunServeUnavailable(const std::vector<std::string>&) {
  return Status::Usage("the workbench is not part of this build of zeb; run zeb serve on Linux");
}

}  // namespace

const Command kServeCommand = {
    "serve",
    "Serves a web workbench (not part of this build)",
    "Usage: zeb serve\n"
    "\n"
    "The web workbench is not part of this build of zeb (the Windows build):\n"
    "run zeb serve on Linux, or use zeb explain for a single spell.\n",
    RunServeUnavailable,
};

}  // namespace zeb
