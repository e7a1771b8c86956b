#include "tools/serve/batch_runs.h"

#include <unistd.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "client/cli.h"
#include "client/json_text.h"
#include "platform/platform.h"
#include "tools/serve/access_policy.h"
#include "tools/serve/batch_outcome.h"

namespace zeb {
namespace {

using Clock = std::chrono::steady_clock;

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(platform::NativePath(path), ignored);
}

// "1,234" at text[at...] as a number; at moves past it.
uint64_t ReadCount(const std::string& text, size_t* at) {
  uint64_t n = 0;
  while (*at < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[*at])) || text[*at] == ',')) {
    if (text[*at] != ',') n = n * 10 + static_cast<uint64_t>(text[*at] - '0');
    ++*at;
  }
  return n;
}

constexpr std::string_view kFolderPrefix = "zeb-serve-";

// Each server holds a lock on its own folder while it runs, which the
// system lets go when the process ends, however it ends: a folder of ours
// that nobody holds is left by a server that is gone.
}  // namespace

struct BatchRuns::Run {
  // Status uses these values as indexes into its table of names, so the order of both must match.
  enum class State { kUploading, kRunning, kDone, kFailed };

  std::string id;
  std::string client;  // the uploader's address
  std::string name;    // the uploaded file's, as shown (UploadName); empty when not given
  BatchUploadOptions options;
  std::string dir;
  std::string format;
  std::string mode;
  std::string input;
  std::string output;
  std::string summary;
  std::string report;
  State state = State::kUploading;
  platform::ChildProcess child;  // while it runs (its standard error read by the watcher)
  std::thread watcher;
  Clock::time_point begun = Clock::now();
  Clock::time_point lastAccess =
      Clock::now();  // the upload's last bytes, a look at the run, a download
  Clock::time_point started;
  Clock::time_point ended;
  uint64_t spells = 0;
  double percent = -1;          // of the input read; -1 before the first progress line
  std::string message;          // the last message of zeb group
  bool partial = false;         // the output is what was written before the run failed
  uint64_t keptBytes = 0;       // of the files kept once it ended
  bool nothingGrouped = false;  // zeb group completed, but grouped no episode (its columns)
  bool discardWhenDone = false;
  BatchOutcome outcome;  // once ended
};

BatchRuns::BatchRuns(BatchSettings settings) : settings_(std::move(settings)) {
  // The runs work in folders of their own: the tables' path must not be
  // relative to the server's.
  std::error_code ignored;
  const std::filesystem::path tables =
      std::filesystem::absolute(platform::NativePath(settings_.tablesDir), ignored);
  if (!tables.empty()) settings_.tablesDir = platform::PathText(tables);
  if (!settings_.tablesDir.empty() && settings_.tablesDir.back() != '/') settings_.tablesDir += '/';
  // Nor the key file's (from --key-file or the setting): the runs get their
  // environment with its absolute path.
  for (std::string variable : platform::Environment()) {
    constexpr std::string_view kKeyFile = "ZEB_TABLE_KEY_FILE=";
    if (variable.compare(0, kKeyFile.size(), kKeyFile) == 0 && variable.size() > kKeyFile.size()) {
      const std::filesystem::path file = std::filesystem::absolute(
          platform::NativePath(variable.substr(kKeyFile.size())), ignored);
      if (!file.empty()) variable = std::string(kKeyFile) + platform::PathText(file);
    }
    environment_.push_back(std::move(variable));
  }
  const std::string base = platform::TemporaryFolder();
  const std::string prefix(kFolderPrefix);
  platform::RemoveUnlockedFolders(base, prefix, &removedFolders_);
  lock_ = platform::MakeLockedFolder(base, prefix, &root_);
  if (lock_ < 0) {
    root_.clear();
    folderError_ = std::strerror(errno);
  }
  // Expired runs go by themselves, not only when the next call comes.
  const std::chrono::seconds every =
      std::clamp(settings_.keepFor / 4, std::chrono::seconds(1), std::chrono::seconds(60));
  sweeper_ = std::thread([this, every] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      wake_.wait_for(lock, every, [this] { return stopping_; });
      if (!stopping_) SweepLocked();
    }
  });
}

BatchRuns::~BatchRuns() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  sweeper_.join();
  std::vector<std::thread> watchers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, run] : runs_) {
      if (run->state == Run::State::kRunning) platform::StopChild(run->child);
      run->discardWhenDone = false;
      if (run->watcher.joinable()) watchers.push_back(std::move(run->watcher));
    }
  }
  for (std::thread& watcher : watchers) watcher.join();
  // Unlocked first: on Windows the lock is a file in the folder.
  platform::UnlockFolder(lock_);
  std::error_code ignored;
  if (!root_.empty()) std::filesystem::remove_all(platform::NativePath(root_), ignored);
}

bool BatchRuns::AddOptions(const std::string& json, const std::string& client, std::string* id,
                           int* status, std::string* error) {
  BatchUploadOptions options;
  if (const Status read = ParseBatchUploadOptions(json, &options); !read.ok()) {
    *status = 400;
    *error = read.message();
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  SweepLocked();
  // A client that keeps sending options without uploads loses its oldest.
  auto oldest = pendingOptions_.end();
  size_t ofClient = 0;
  for (auto it = pendingOptions_.begin(); it != pendingOptions_.end(); ++it) {
    if (it->second.client != client) continue;
    ++ofClient;
    if (oldest == pendingOptions_.end() || it->second.added < oldest->second.added) oldest = it;
  }
  if (ofClient >= kMaxPendingOptionsPerClient) pendingOptions_.erase(oldest);
  if (pendingOptions_.size() >= kMaxPendingOptions) {
    *status = 503;
    *error = "the server holds the options of " + std::to_string(pendingOptions_.size()) +
             " uploads to come already: try again in a while";
    return false;
  }
  *id = GenerateToken().substr(0, 32);
  if (id->empty()) {
    *status = 500;
    *error = "no random source for an id";
    return false;
  }
  pendingOptions_[*id] = PendingOptions{std::move(options), client, Clock::now()};
  return true;
}

bool BatchRuns::Begin(const BatchUpload& upload, const std::string& client, std::string* id,
                      int* fd, int* status, std::string* error) {
  const std::string& format = upload.format;
  std::lock_guard<std::mutex> lock(mutex_);
  SweepLocked();
  if (!upload.options.empty()) {
    const auto found = pendingOptions_.find(upload.options);
    if (found == pendingOptions_.end()) {
      *status = 400;
      *error = "no such options (they are kept for a while only): send them again";
      return false;
    }
    if (format != "csv" &&
        (!found->second.options.keep.empty() || !found->second.options.columnMap.empty())) {
      *status = 400;
      *error = "columns to keep and a column map are for CSV files only";
      return false;
    }
  }
  if (root_.empty()) {
    *status = 500;
    *error = "the server has no folder for uploads";
    return false;
  }
  size_t active = 0, ofClient = 0;
  uint64_t kept = 0;
  for (const auto& [other, run] : runs_) {
    if (run->state == Run::State::kUploading || run->state == Run::State::kRunning) {
      ++active;
      if (run->client == client) ++ofClient;
    } else {
      kept += run->keptBytes;
    }
  }
  if (active >= settings_.maxRuns || ofClient >= settings_.maxRunsPerClient()) {
    *status = 503;
    *error = active >= settings_.maxRuns
                 ? "the server is grouping " + std::to_string(active) +
                       " files already: try again when one is done"
                 : "you have " + std::to_string(ofClient) +
                       " files being grouped already: try again when one is done";
    return false;
  }
  if (kept > settings_.maxKeptBytes) {
    *status = 507;
    *error =
        "the finished runs kept take all the room the server has for them: download and discard "
        "some, or "
        "wait until they expire";
    return false;
  }
  auto run = std::make_unique<Run>();
  // The id is the run's only name: 128 random bits nobody else can guess.
  run->id = GenerateToken().substr(0, 32);
  if (run->id.empty()) {
    *status = 500;
    *error = "no random source for a run id";
    return false;
  }
  run->dir = root_ + "/" + run->id;
  if (!platform::MakeDirectory(run->dir)) {  // in the server's own folder, 0700
    *status = 500;
    *error = "cannot make the run's folder";
    return false;
  }
  run->format = format;
  run->client = client;
  run->mode = upload.mode;
  run->name = UploadName(upload.name);
  if (!upload.options.empty()) {
    // Taken by this run: an id of options serves one upload.
    const auto found = pendingOptions_.find(upload.options);
    run->options = std::move(found->second.options);
    pendingOptions_.erase(found);
  }
  run->input = run->dir + "/input." + format;
  run->output = run->dir + "/output." + format;
  run->summary = run->dir + "/summary.json";
  run->report = run->dir + "/report.html";
  *fd = platform::CreateForWriting(run->input);
  if (*fd < 0) {
    *status = 500;
    *error = "cannot store the upload";
    std::filesystem::remove_all(platform::NativePath(run->dir));
    return false;
  }
  *id = run->id;
  runs_.emplace(run->id, std::move(run));
  return true;
}

Status BatchRuns::Start(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = runs_.find(id);
  if (it == runs_.end() || it->second->state != Run::State::kUploading)
    return Status::Usage("no such run");
  Run* run = it->second.get();
  // zeb group runs in the run's folder with names relative to it, so that
  // the summary and the report name the upload "input.csv", not a path of
  // the server.
  const auto name = [run](const std::string& path) { return path.substr(run->dir.size() + 1); };
  std::string tables = settings_.tablesDir;
  if (settings_.hideTablesPath) {
    // Reached through a link in the run's folder, tables/NAME/, named as
    // the tables' own folder is; removing the run removes only the link.
    std::string folder = platform::PathText(platform::NativePath(tables).parent_path().filename());
    if (folder.empty() || folder == "." || folder == "..") folder = "tables";
    tables = "tables/" + folder + "/";
    if (!platform::MakeDirectory(run->dir + "/tables") ||
        !platform::LinkFolder(settings_.tablesDir,
                              run->dir + "/" + tables.substr(0, tables.size() - 1))) {
      return Status::Io("cannot link the tables into the run's folder");
    }
  }
  std::vector<std::string> args = {settings_.zeb,
                                   "group",
                                   name(run->input),
                                   "--format",
                                   run->format,
                                   "-o",
                                   name(run->output),
                                   "--summary",
                                   name(run->summary),
                                   "--report",
                                   name(run->report),
                                   "--progress",
                                   "-j",
                                   std::to_string(settings_.threads),
                                   "--tables",
                                   tables};
  if (run->format == "csv" && !run->mode.empty()) {
    args.push_back("--mode");
    args.push_back(run->mode);
  }
  // What the uploader gave goes only as the value of an option (the form
  // with "=", so that nothing it holds is read as an option) or as the
  // content of a file of a fixed name.
  if (!run->name.empty()) args.push_back("--input-name=" + run->name);
  if (!run->options.keep.empty()) {
    std::string keep;
    for (const std::string& column : run->options.keep) keep += (keep.empty() ? "" : ",") + column;
    args.push_back("--keep=" + keep);
  }
  const auto writeFile = [run](const char* file, const std::string& text) {
    const std::string path = run->dir + "/" + file;
    const int fd = platform::CreateForWriting(path);  // in the run's own folder, 0700
    if (fd < 0) return false;
    const bool written = platform::WriteAll(fd, text.data(), text.size());
    return close(fd) == 0 && written;
  };
  if (!run->options.columnMap.empty()) {
    if (!writeFile("columns.csv", run->options.columnMap))
      return Status::Io("cannot store the column map");
    args.insert(args.end(), {"--columns", "columns.csv"});
  }
  if (!run->options.compare.empty()) {
    if (!writeFile("compare.json", run->options.compare))
      return Status::Io("cannot store the earlier run's summary");
    args.insert(args.end(), {"--compare", "compare.json"});
  }
  // Stored: the texts are not needed in memory any more (the kept names are).
  std::string().swap(run->options.columnMap);
  std::string().swap(run->options.compare);
  if (!platform::StartChild(settings_.zeb, args, run->dir, environment_, &run->child))
    return Status::Io("cannot start zeb group");
  run->state = Run::State::kRunning;
  run->started = Clock::now();
  run->watcher = std::thread([this, run] { Watch(run); });
  return Status();
}

void BatchRuns::Watch(Run* run) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    const auto n = read(run->child.errors, chunk, sizeof chunk);
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    size_t end = 0;
    while ((end = pending.find_first_of("\r\n")) != std::string::npos) {
      const std::string segment = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::lock_guard<std::mutex> lock(mutex_);
      // The progress line: "zeb: 1,234 spells, 5,678/s, 12.3%, 0:05 left".
      if (segment.rfind("zeb: ", 0) == 0 && segment.find(" spells") != std::string::npos) {
        size_t at = 5;
        run->spells = ReadCount(segment, &at);
        const size_t percent = segment.find('%');
        if (percent != std::string::npos) {
          const size_t from = segment.rfind(", ", percent);
          if (from != std::string::npos) run->percent = std::atof(segment.c_str() + from + 2);
        }
      } else if (segment.rfind("zeb group: ", 0) == 0) {
        // In the page's words as soon as it comes (a look at a running
        // run shows the warnings so far).
        run->message =
            PageMessage(segment.substr(11), run->input.substr(run->dir.size() + 1), run->name);
      }
    }
  }
  close(run->child.errors);
  // Waited for under the lock, so that no StopChild reaches a child that
  // has ended (its id may be another process's by then); it ends at once
  // once its standard error is closed.
  std::lock_guard<std::mutex> lock(mutex_);
  const int exit = platform::WaitForChild(run->child);
  std::error_code ignored;
  std::filesystem::remove(platform::NativePath(run->input),
                          ignored);  // the upload is not needed any more
  run->ended = Clock::now();
  run->child = platform::ChildProcess();
  if (exit == 0) {
    run->state = Run::State::kDone;
    run->percent = 100;
  } else {
    run->state = Run::State::kFailed;
    run->nothingGrouped = exit == ExitStatusOf(Status::NothingGrouped("x"));
    // What was written before the failure is kept as OUTPUT.partial.
    for (std::string* path : {&run->output, &run->summary, &run->report}) {
      if (!Exists(*path) && Exists(*path + ".partial")) {
        *path += ".partial";
        run->partial = true;
      }
    }
    if (run->message.empty()) {
      run->message = exit < 0 ? "the grouping was stopped"
                              : "the grouping ended without saying why (exit status " +
                                    std::to_string(exit) + ")";
    }
  }
  // The final count comes from the run's summary (progress lines are only
  // drawn every so often).
  std::string summaryText;
  ReadWholeFile(run->summary, &summaryText);
  rapidjson::Document summary;
  summary.Parse(summaryText.c_str());
  if (!summary.HasParseError() && summary.IsObject() && summary.HasMember("Spells") &&
      summary["Spells"].IsObject() && summary["Spells"].HasMember("Read") &&
      summary["Spells"]["Read"].IsUint64()) {
    run->spells = summary["Spells"]["Read"].GetUint64();
  }
  // A completed run's last message is a warning: the outcome says more.
  if (exit == 0) run->message.clear();
  run->outcome =
      DescribeOutcome(exit, summaryText, run->message, run->name, run->partial, run->options.keep);
  for (const std::string* path : {&run->output, &run->summary, &run->report}) {
    const auto size = std::filesystem::file_size(platform::NativePath(*path), ignored);
    if (!ignored) run->keptBytes += static_cast<uint64_t>(size);
  }
  if (run->discardWhenDone) {
    std::filesystem::remove_all(platform::NativePath(run->dir), ignored);
    run->output.clear();
    run->report.clear();
  }
}

bool BatchRuns::Discard(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (runs_.count(id) == 0) return false;
  RemoveLocked(id, "discarded");
  return true;
}

void BatchRuns::RemoveLocked(const std::string& id, const char* reason) {
  auto it = runs_.find(id);
  if (it == runs_.end()) return;
  Run& run = *it->second;
  if (removed_.size() >= 4096) removed_.erase(removed_.begin());
  removed_[id] = Removal{reason, Clock::now()};
  if (run.state == Run::State::kRunning) {
    // The watcher removes the files when the child has gone; the entry
    // stays until then so that the watcher's run outlives it.
    run.discardWhenDone = true;
    platform::StopChild(run.child);
    return;
  }
  if (run.watcher.joinable()) run.watcher.join();  // finished: returns at once
  std::error_code ignored;
  std::filesystem::remove_all(platform::NativePath(run.dir), ignored);
  runs_.erase(it);
}

// A run goes only when discarded or when nobody has touched it for
// keepFor: a download, whole or not, is never taken as proof that its
// results reached the user (the kernel's buffers hold the end of a
// download that the client may never read).
void BatchRuns::SweepLocked() {
  const Clock::time_point now = Clock::now();
  std::vector<std::string> expired;
  for (const auto& [id, run] : runs_) {
    const bool ended = run->state == Run::State::kDone || run->state == Run::State::kFailed;
    if ((ended && (run->discardWhenDone || now - run->lastAccess > settings_.keepFor)) ||
        (run->state == Run::State::kUploading && now - run->lastAccess > settings_.keepFor)) {
      expired.push_back(id);
    }
  }
  for (const std::string& id : expired)
    RemoveLocked(id, runs_.at(id)->discardWhenDone ? "discarded" : "expired");
  // Options whose upload never came, and what is remembered of runs gone.
  for (auto it = pendingOptions_.begin(); it != pendingOptions_.end();) {
    it = now - it->second.added > std::min<Clock::duration>(settings_.keepFor, kPendingOptionsFor)
             ? pendingOptions_.erase(it)
             : std::next(it);
  }
  for (auto it = removed_.begin(); it != removed_.end();) {
    it = now - it->second.when > 4 * settings_.keepFor ? removed_.erase(it) : std::next(it);
  }
}

bool BatchRuns::StateJson(const std::string& id, std::string* json) {
  std::lock_guard<std::mutex> lock(mutex_);
  SweepLocked();
  auto it = runs_.find(id);
  if (it == runs_.end()) return false;
  Run& run = *it->second;
  run.lastAccess = Clock::now();
  static const char* const kStates[] = {"uploading", "running", "done", "failed"};
  const Clock::time_point until = run.state == Run::State::kRunning ? Clock::now() : run.ended;
  const double seconds = run.state == Run::State::kUploading
                             ? 0
                             : std::chrono::duration<double>(until - run.started).count();
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, ",\"Spells\":%llu,\"Seconds\":%.2f,\"Rate\":%.0f",
                static_cast<unsigned long long>(run.spells), seconds,
                seconds > 0 ? run.spells / seconds : 0.0);
  *json = "{\"Id\":\"" + run.id + "\",\"State\":\"" + kStates[static_cast<int>(run.state)] + "\"" +
          numbers;
  if (run.percent >= 0) {
    std::snprintf(numbers, sizeof numbers, ",\"Percent\":%.1f", run.percent);
    *json += numbers;
    if (run.state == Run::State::kRunning && run.percent > 0) {
      std::snprintf(numbers, sizeof numbers, ",\"SecondsLeft\":%.0f",
                    seconds * (100 - run.percent) / run.percent);
      *json += numbers;
    }
  }
  *json += ",\"Message\":";
  AppendJsonString(json, run.message);
  const bool ended = run.state == Run::State::kDone || run.state == Run::State::kFailed;
  *json += std::string(",\"Output\":") + (ended && Exists(run.output) ? "true" : "false") +
           ",\"Report\":" + (ended && Exists(run.report) ? "true" : "false") +
           ",\"Partial\":" + (run.partial ? "true" : "false") +
           (run.nothingGrouped ? ",\"NothingGrouped\":true" : "");
  if (!run.name.empty()) {
    *json += ",\"Name\":";
    AppendJsonString(json, run.name);
  }
  if (ended) AppendOutcomeJson(run.outcome, json);
  *json += "}";
  return true;
}

bool BatchRuns::File(const std::string& id, const std::string& which, std::string* path,
                     std::string* name, std::string* contentType) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = runs_.find(id);
  if (it == runs_.end()) return false;
  Run& run = *it->second;
  run.lastAccess = Clock::now();
  if (run.state != Run::State::kDone && run.state != Run::State::kFailed) return false;
  const std::string suffix = run.partial ? ".partial" : "";
  if (which == "output") {
    *path = run.output;
    *name = DownloadStem(run.name) + "grouped." + run.format + suffix;
    *contentType = run.format == "csv" ? "text/csv; charset=utf-8" : "application/x-ndjson";
  } else if (which == "report") {
    *path = run.report;
    *name = DownloadStem(run.name) + "report.html" + suffix;
    *contentType = "text/html; charset=utf-8";
  } else {
    return false;
  }
  return !path->empty() && Exists(*path);
}

std::string BatchRuns::MissingMessage(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  SweepLocked();
  const auto it = removed_.find(id);
  if (it == removed_.end()) return "no such batch run (it may have expired)";
  if (it->second.reason == "discarded")
    return "the run and its files were deleted: it was discarded";
  const long seconds = static_cast<long>(settings_.keepFor.count());
  const long count = seconds >= 60 ? seconds / 60 : seconds;
  return "the run and its files were deleted: nobody used it for " + std::to_string(count) +
         (seconds >= 60 ? " minute" : " second") + (count == 1 ? "" : "s") + ", and it expired";
}

void BatchRuns::Touch(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = runs_.find(id);
  if (it != runs_.end()) it->second->lastAccess = Clock::now();
}

}  // namespace zeb
