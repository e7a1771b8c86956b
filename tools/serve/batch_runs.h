// The workbench's batch runs: an uploaded file grouped by `zeb group` in a
// child process of its own, with its progress, output and report. Each run
// lives in a private directory under a fresh temporary folder, named by a
// random id that only its uploader learns, so two users' runs never mix.
// A server's folder is locked while it runs; a starting server removes
// the folders of servers that are gone (killed outright, or out of memory).
// The upload is removed when the run ends; the output, summary and report
// when the run is discarded, or once nobody has touched it (its state, its
// files) for a while. Safe to call from many threads.
#ifndef ZEB_TOOLS_SERVE_BATCH_RUNS_H_
#define ZEB_TOOLS_SERVE_BATCH_RUNS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"

namespace zeb {

struct BatchSettings {
  std::string zeb;        // the zeb program that groups
  std::string tablesDir;  // as zeb serve prepared them (the key setting is inherited)
  uint64_t maxUploadBytes = uint64_t{1} << 30;
  int threads = 2;  // zeb group -j
  // Runs uploading or grouping at once, of all clients and of one client
  // (by its address): no one client can take every slot.
  size_t maxRuns = 4;
  size_t maxRunsPerClient() const { return maxRuns < 2 ? maxRuns : (maxRuns + 1) / 2; }
  // Finished runs are kept (until discarded or expired) while their files
  // take no more than this; past it new uploads are refused.
  uint64_t maxKeptBytes = uint64_t{4} << 30;
  std::chrono::seconds keepFor{30 * 60};  // counted from a run's last access
  // The summary and report name the tables by their folder's name only,
  // not by the server's path (for a server others reach with a token).
  bool hideTablesPath = false;
};

class BatchRuns {
 public:
  explicit BatchRuns(BatchSettings settings);
  ~BatchRuns();  // stops every child and removes every file
  BatchRuns(const BatchRuns&) = delete;
  BatchRuns& operator=(const BatchRuns&) = delete;

  const BatchSettings& settings() const { return settings_; }
  // The folder for uploads could be made; else why not.
  bool ready() const { return !root_.empty(); }
  const std::string& folderError() const { return folderError_; }
  // Folders of servers that are gone, removed when this one started.
  const std::vector<std::string>& removedFolders() const { return removedFolders_; }

  // A new run for an upload of format ("csv" or "jsonl") grouped in mode
  // (CSV only) by client (its address). False with an HTTP status and
  // message when too many runs are running (of all, or of the client),
  // finished runs take the whole disk budget, or the folder cannot be made.
  bool Begin(const std::string& format, const std::string& mode, const std::string& client,
             std::string* id, int* fd, int* status, std::string* error);
  // The upload is complete (the fd is closed by the call): starts zeb group.
  // A usage error when there is no such run waiting, an I/O error when zeb
  // group cannot be started.
  Status Start(const std::string& id);
  // Removes a run and its files (a failed upload, or the user's choice).
  bool Discard(const std::string& id);

  // The run's state as JSON; false when there is no such run.
  bool StateJson(const std::string& id, std::string* json);

  // The file to download ("output" or "report") and the name to offer;
  // false when there is no such run or file yet.
  bool File(const std::string& id, const std::string& which, std::string* path, std::string* name,
            std::string* contentType);
  // The run is in use (its upload goes on, a download ended): its time
  // to expire starts again.
  void Touch(const std::string& id);

 private:
  struct Run;
  void Watch(Run* run);
  void SweepLocked();
  void RemoveLocked(const std::string& id);

  BatchSettings settings_;
  std::string root_;  // the private folder, mode 0700
  int lock_ = -1;     // root_ locked as this server's for as long as it runs
  std::string folderError_;
  std::vector<std::string> removedFolders_;
  std::vector<std::string> environment_;  // the runs' environment
  std::mutex mutex_;
  std::condition_variable wake_;  // stops the sweeper
  bool stopping_ = false;
  std::thread sweeper_;  // removes expired runs every so often
  std::map<std::string, std::unique_ptr<Run>> runs_;
};

}  // namespace zeb

#endif  // ZEB_TOOLS_SERVE_BATCH_RUNS_H_
