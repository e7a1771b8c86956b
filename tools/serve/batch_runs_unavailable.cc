// The batch runs where they are not built (the Windows build: a run is
// `zeb group` in a child process with POSIX folders, locks and signals):
// no run is kept, and every upload is refused. The workbench then serves
// no batch calls, and its batch page says it is not available.
#include "tools/serve/batch_runs.h"

namespace zeb {

struct BatchRuns::Run {};

bool BatchRuns::Available() { return false; }

BatchRuns::BatchRuns(BatchSettings settings) : settings_(std::move(settings)) {
  folderError_ = "batch runs are not part of this build";
}

BatchRuns::~BatchRuns() = default;

bool BatchRuns::Begin(const std::string&, const std::string&, const std::string&, std::string*,
                      int*, int* status, std::string* error) {
  *status = 503;
  *error = "batch runs are not part of this build of zeb serve";
  return false;
}

Status BatchRuns::Start(const std::string&) {
  return Status::Usage("batch runs are not part of this build of zeb serve");
}

bool BatchRuns::Discard(const std::string&) { return false; }

bool BatchRuns::StateJson(const std::string&, std::string*) { return false; }

bool BatchRuns::File(const std::string&, const std::string&, std::string*, std::string*,
                     std::string*) {
  return false;
}

void BatchRuns::Touch(const std::string&) {}

}  // namespace zeb
