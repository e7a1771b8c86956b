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
#include "tools/serve/batch_upload_options.h"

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

// What a new run is asked for, besides the file: its format ("csv" or
// "jsonl"), its mode (CSV only; empty for zeb group's default), the name the
// file was uploaded under (as sent; empty when none) and the id of options
// stored by AddOptions (empty for none).
struct BatchUpload {
  std::string format;
  std::string mode;
  std::string name;
  std::string options;
};

// Options waiting for their upload: at most this many, of one client at
// most kMaxPendingOptionsPerClient (a client's oldest give way to its
// newest), each for kPendingOptionsFor at most (the page uploads at once).
inline constexpr size_t kMaxPendingOptions = 32;
inline constexpr size_t kMaxPendingOptionsPerClient = 4;
inline constexpr std::chrono::seconds kPendingOptionsFor{10 * 60};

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

  // Options for an upload to come (BatchUploadOptions' JSON), checked now:
  // their id (to give as BatchUpload::options), or false with an HTTP
  // status and message when they cannot be taken.
  bool AddOptions(const std::string& json, const std::string& client, std::string* id, int* status,
                  std::string* error);

  // A new run for an upload by client (its address). False with an HTTP
  // status and message when the options id is unknown or the options do
  // not fit the format, too many runs are running (of all, or of the
  // client), finished runs take the whole disk budget, or the folder cannot
  // be made. The options are the run's once it begins.
  bool Begin(const BatchUpload& upload, const std::string& client, std::string* id, int* fd,
             int* status, std::string* error);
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

  // Why there is no run id: deleted when discarded, or expired, as the page
  // says it; or that there is no such run (never was, or long gone).
  std::string MissingMessage(const std::string& id);

 private:
  struct Run;
  void Watch(Run* run);
  void SweepLocked();
  // reason: "discarded" or "expired", remembered for the page's next look.
  void RemoveLocked(const std::string& id, const char* reason);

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
  struct PendingOptions {
    BatchUploadOptions options;
    std::string client;
    std::chrono::steady_clock::time_point added;
  };
  std::map<std::string, PendingOptions> pendingOptions_;
  // Runs removed lately: why, and when (forgotten after a while).
  struct Removal {
    std::string reason;
    std::chrono::steady_clock::time_point when;
  };
  std::map<std::string, Removal> removed_;
};

}  // namespace zeb

#endif  // ZEB_TOOLS_SERVE_BATCH_RUNS_H_
