#include "tools/serve/batch_runs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "tools/serve/access_policy.h"

extern char** environ;

namespace zeb {
namespace {

using Clock = std::chrono::steady_clock;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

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

// Each server holds a lock on its own folder while it runs (flock on the
// folder itself, which the kernel lets go when the process ends, however it
// ends). A folder of ours that nobody holds is left by a server that is
// gone: removed, and named in *removed.
void RemoveAbandonedFolders(const std::string& base, std::vector<std::string>* removed) {
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, kFolderPrefix.size(), kFolderPrefix) != 0) continue;
    const std::string path = base + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
      continue;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code failed;
      std::filesystem::remove_all(path, failed);
      if (!failed) removed->push_back(path);
    }
    close(fd);
  }
  closedir(dir);
}

// A fresh folder under base, mode 0700, locked as this server's (*lock
// holds it); empty when none can be made.
std::string MakeOwnFolder(const std::string& base, int* lock) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = base + "/" + std::string(kFolderPrefix) + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return std::string();  // mkdtemp makes it 0700
    const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    // Another server starting at the same moment may have taken it for an
    // abandoned one between mkdtemp and flock: then it is gone, or theirs.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 &&
        info.st_nlink > 0) {
      *lock = fd;
      return pattern;
    }
    if (fd >= 0) close(fd);
  }
  return std::string();
}

}  // namespace

struct BatchRuns::Run {
  enum class State { kUploading, kRunning, kDone, kFailed };

  std::string id;
  std::string client;  // the uploader's address
  std::string dir;
  std::string format;
  std::string mode;
  std::string input;
  std::string output;
  std::string summary;
  std::string report;
  State state = State::kUploading;
  pid_t pid = -1;
  int errors = -1;  // read end of the child's standard error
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
};

bool BatchRuns::Available() { return true; }

BatchRuns::BatchRuns(BatchSettings settings) : settings_(std::move(settings)) {
  // The runs work in folders of their own: the tables' path must not be
  // relative to the server's.
  std::error_code ignored;
  const std::filesystem::path tables = std::filesystem::absolute(settings_.tablesDir, ignored);
  if (!tables.empty()) settings_.tablesDir = tables.string();
  if (!settings_.tablesDir.empty() && settings_.tablesDir.back() != '/') settings_.tablesDir += '/';
  // Nor the key file's (from --key-file or the setting): the runs get their
  // environment with its absolute path.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string variable = *entry;
    constexpr std::string_view kKeyFile = "ZEB_TABLE_KEY_FILE=";
    if (variable.compare(0, kKeyFile.size(), kKeyFile) == 0 && variable.size() > kKeyFile.size()) {
      const std::filesystem::path file =
          std::filesystem::absolute(variable.substr(kKeyFile.size()), ignored);
      if (!file.empty()) variable = std::string(kKeyFile) + file.string();
    }
    environment_.push_back(std::move(variable));
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  RemoveAbandonedFolders(base, &removedFolders_);
  root_ = MakeOwnFolder(base, &lock_);
  if (root_.empty()) folderError_ = std::strerror(errno);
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
      if (run->state == Run::State::kRunning && run->pid > 0) kill(run->pid, SIGTERM);
      run->discardWhenDone = false;
      if (run->watcher.joinable()) watchers.push_back(std::move(run->watcher));
    }
  }
  for (std::thread& watcher : watchers) watcher.join();
  std::error_code ignored;
  if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  if (lock_ >= 0) close(lock_);
}

bool BatchRuns::Begin(const std::string& format, const std::string& mode, const std::string& client,
                      std::string* id, int* fd, int* status, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  SweepLocked();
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
  if (mkdir(run->dir.c_str(), 0700) != 0) {
    *status = 500;
    *error = "cannot make the run's folder";
    return false;
  }
  run->format = format;
  run->client = client;
  run->mode = mode;
  run->input = run->dir + "/input." + format;
  run->output = run->dir + "/output." + format;
  run->summary = run->dir + "/summary.json";
  run->report = run->dir + "/report.html";
  *fd = open(run->input.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (*fd < 0) {
    *status = 500;
    *error = "cannot store the upload";
    std::filesystem::remove_all(run->dir);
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
    std::string folder = std::filesystem::path(tables).parent_path().filename().string();
    if (folder.empty() || folder == "." || folder == "..") folder = "tables";
    tables = "tables/" + folder + "/";
    if (mkdir((run->dir + "/tables").c_str(), 0700) != 0 ||
        symlink(settings_.tablesDir.c_str(),
                (run->dir + "/" + tables.substr(0, tables.size() - 1)).c_str()) != 0) {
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
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment_) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return Status::Io("cannot start zeb group");
  const pid_t server = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return Status::Io("cannot start zeb group");
  }
  if (pid == 0) {
    // The server blocks its stop signals in every thread; the run must be
    // stoppable.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // A server killed outright takes its runs with it (their folder goes
    // when the next server starts).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != server) _exit(127);
    if (chdir(run->dir.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(pipeFds[1], 2);
    // No socket or file of the server reaches the run.
    const long limit = std::min(sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 3; fd < limit; ++fd) close(fd);
    execve(settings_.zeb.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFds[1]);
  run->pid = pid;
  run->errors = pipeFds[0];
  run->state = Run::State::kRunning;
  run->started = Clock::now();
  run->watcher = std::thread([this, run] { Watch(run); });
  return Status();
}

void BatchRuns::Watch(Run* run) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(run->errors, chunk, sizeof chunk);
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
        run->message = segment.substr(11);
        // The page's user has no command line to read the help of.
        constexpr std::string_view kHelpPointer = " (see 'zeb group --help')";
        if (run->message.size() >= kHelpPointer.size() &&
            run->message.compare(run->message.size() - kHelpPointer.size(), kHelpPointer.size(),
                                 kHelpPointer) == 0) {
          run->message.resize(run->message.size() - kHelpPointer.size());
        }
      }
    }
  }
  close(run->errors);
  int status = 0;
  waitpid(run->pid, &status, 0);
  const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::lock_guard<std::mutex> lock(mutex_);
  unlink(run->input.c_str());  // the upload is not needed any more
  run->ended = Clock::now();
  run->pid = -1;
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
    if (run->message.empty())
      run->message = "zeb group ended with exit status " + std::to_string(exit);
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
  for (const std::string* path : {&run->output, &run->summary, &run->report}) {
    struct stat info;
    if (stat(path->c_str(), &info) == 0) run->keptBytes += static_cast<uint64_t>(info.st_size);
  }
  if (run->discardWhenDone) {
    std::error_code ignored;
    std::filesystem::remove_all(run->dir, ignored);
    run->output.clear();
    run->report.clear();
  }
}

bool BatchRuns::Discard(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (runs_.count(id) == 0) return false;
  RemoveLocked(id);
  return true;
}

void BatchRuns::RemoveLocked(const std::string& id) {
  auto it = runs_.find(id);
  if (it == runs_.end()) return;
  Run& run = *it->second;
  if (run.state == Run::State::kRunning) {
    // The watcher removes the files when the child has gone; the entry
    // stays until then so that the watcher's run outlives it.
    run.discardWhenDone = true;
    if (run.pid > 0) kill(run.pid, SIGTERM);
    return;
  }
  if (run.watcher.joinable()) run.watcher.join();  // finished: returns at once
  std::error_code ignored;
  std::filesystem::remove_all(run.dir, ignored);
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
  for (const std::string& id : expired) RemoveLocked(id);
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
           (run.nothingGrouped ? ",\"NothingGrouped\":true" : "") + "}";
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
    *name = "grouped." + run.format + suffix;
    *contentType = run.format == "csv" ? "text/csv; charset=utf-8" : "application/x-ndjson";
  } else if (which == "report") {
    *path = run.report;
    *name = "report.html" + suffix;
    *contentType = "text/html; charset=utf-8";
  } else {
    return false;
  }
  return !path->empty() && Exists(*path);
}

void BatchRuns::Touch(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = runs_.find(id);
  if (it != runs_.end()) it->second->lastAccess = Clock::now();
}

}  // namespace zeb
