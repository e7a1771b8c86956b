// The platform layer on Linux and other POSIX systems.
#include <dlfcn.h>
#include <semaphore.h>
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace zeb::platform {

// Answers the platform interface mostly by one system call per function, with failures told by the
// return value and the reason left in errno. The parts that hold state are the thread cleanups, a
// list per thread run as that thread ends, and the stop requests. Those come in two separate ways:
// a handler that stores the signal's number and posts a semaphore, which watchdog threads wait on,
// or signals blocked in all threads and taken by one waiting thread. The first needs
// InstallStopHandlers before any wait, the second BlockStopRequests before other threads start.
static_assert(SIGINT == kInterrupt && SIGTERM == kTerminate,
              "stops are known by their signals' numbers");

std::optional<std::string> GetSetting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied at once, since a later setenv or unsetenv may invalidate the pointer. A setting present
  // but empty gives an empty text, not nullopt.
  return std::string(value);
}

void SetSetting(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

void ClearSetting(const char* name) { unsetenv(name); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

const char kLibrarySuffix[] = ".so";

void* OpenLibrary(const std::string& path, std::string* error) {
  // A bare file name would make dlopen search the library path instead.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW resolves the library's functions here, so a missing one fails the load instead of a
  // later call; RTLD_LOCAL keeps its names from libraries loaded afterwards.
  void* library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    *error = why ? why : "unknown error";
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

void* OpenUtf16ToUtf8(bool littleEndian) {
  const iconv_t converter = iconv_open("UTF-8", littleEndian ? "UTF-16LE" : "UTF-16BE");
  // iconv_open reports failure as -1, not null, so it is turned into the null that callers test
  // for.
  return converter == reinterpret_cast<iconv_t>(-1) ? nullptr : converter;
}

size_t ConvertUtf16ToUtf8(void* converter, char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return iconv(static_cast<iconv_t>(converter), in, inLeft, out, outLeft);
}

void CloseUtf16ToUtf8(void* converter) { iconv_close(static_cast<iconv_t>(converter)); }

bool IsPathSeparator(char c) { return c == '/'; }

const char kPathSeparator = '/';

std::string ExecutableDir() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the length comes from its result.
  std::string dir(path, static_cast<size_t>(n));
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  // A program directly in the root, "/zeb", has its slash at 0; cutting there would leave an empty
  // text. "/opt/zeb/bin/zeb" gives "/opt/zeb/bin".
  if (slash == 0) return "/";
  dir.resize(slash);
  return dir;
}

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

}  // namespace

FileKind KindOf(const std::string& path) {
  struct stat info;
  // Every failure of stat counts as missing, also a folder on the way that may not be searched;
  // WhyNotThere tells the cases apart.
  if (stat(path.c_str(), &info) != 0) return FileKind::kMissing;
  return KindOfMode(info.st_mode);
}

bool Stat(const std::string& path, FileStatus* status) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  status->kind = KindOfMode(info.st_mode);
  status->size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool Accessible(const std::string& path, Access access) {
  const int mode = access == Access::kRead ? R_OK : access == Access::kWrite ? W_OK : F_OK;
  // The leading :: is needed because the parameter access hides the system's function.
  return ::access(path.c_str(), mode) == 0;
}

std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(path); }

std::string PathText(const std::filesystem::path& path) { return path.string(); }

bool IsPlainFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string WhyNotThere(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return "is there";
  // errno still holds stat's reason here. With ENOENT, a successful lstat means that the link
  // itself exists and only its target is missing.
  if (errno == ENOENT) {
    return lstat(path.c_str(), &info) == 0 ? "is a broken symbolic link" : "does not exist";
  }
  if (errno == ELOOP) return "is a loop of symbolic links";
  return std::string("cannot be read: ") + std::strerror(errno);
}

bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

void UseBinaryStandardStreams() {}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenForWriting(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CLOEXEC); }

int CreateForWriting(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int CreateTemporary(std::string* pattern) {
  // mkstemp writes the chosen name over the X's in the caller's own text, which is how *pattern
  // gets the name.
  const int fd = mkstemp(pattern->data());
  if (fd < 0) return -1;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

FilePermissions PermissionsFor(const std::string& path) {
  FilePermissions permissions;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    // Keeps the permission bits together with set-user-id, set-group-id and sticky, and drops the
    // file type bits.
    permissions.mode = info.st_mode & 07777;
    permissions.owner = info.st_uid;
    permissions.group = info.st_gid;
    permissions.keepsOwner = true;
  } else {
    // As a file created in place would be: 0666 less the umask.
    const mode_t mask = umask(0);
    // The umask can be read only by setting it, so it is put back at once. With a umask of 022 the
    // mode becomes 0666 & ~022 = 0644.
    umask(mask);
    permissions.mode = 0666 & ~mask;
  }
  return permissions;
}

void GivePermissions(int fd, FilePermissions permissions) {
  // Only a privileged user can give a file away; anyone else keeps the file
  // theirs (and its group where they belong to it), which is no wider.
  mode_t mode = static_cast<mode_t>(permissions.mode);
  const uid_t owner = static_cast<uid_t>(permissions.owner);
  const gid_t group = static_cast<gid_t>(permissions.group);
  if (permissions.keepsOwner && fchown(fd, owner, group) != 0) {
    // An owner of -1 leaves the owner as it is, so this second try changes the group alone. If it
    // fails too, a mode of 0664 becomes 0604.
    if (fchown(fd, static_cast<uid_t>(-1), group) != 0) {
      // Not the target's group: its permissions for the group would go to
      // a group that was not given them.
      mode &= ~static_cast<mode_t>(070);
    }
  }
  fchmod(fd, mode);
}

bool PutInPlace(const std::string& from, const std::string& to) {
  // rename replaces in one step only within one file system; across two it fails with EXDEV, so
  // the new file must be made on the target's.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::int64_t ReadInput(int fd, void* buffer, std::size_t capacity) {
  // Not retried on EINTR, unlike WriteAll: the caller must get the interruption to notice a stop.
  return read(fd, buffer, capacity);
}

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  // An inode number is unique only within its device, so both must match. A link at path is
  // followed and compared by its target.
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

long long SizeOfOpenFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

long long ReadAt(int fd, char* data, size_t length, unsigned long long offset) {
  return pread(fd, data, length, static_cast<off_t>(offset));
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    // A signal before any byte was written is no failure. A short write goes round again with the
    // rest, and a length of 0 succeeds without a call.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void ReleaseFreeMemory() { malloc_trim(0); }

namespace {

struct ThreadCleanups {
  std::vector<std::pair<void (*)(void*), void*>> list;
  ~ThreadCleanups() {
    // A cleanup may register another (an object used by another's
    // destructor, made again): it runs too.
    while (!list.empty()) {
      // Copied and taken off the list before the call, because a cleanup that registers another
      // may make the vector move its elements.
      const auto [cleanup, object] = list.back();
      list.pop_back();
      cleanup(object);
    }
  }
};

}  // namespace

void AtThreadExit(void (*cleanup)(void*), void* object) {
  // Made at a thread's first registration; its destructor runs the list when that thread ends.
  thread_local ThreadCleanups cleanups;
  cleanups.list.emplace_back(cleanup, object);
}

namespace {

void (*gOnStop)(int) = nullptr;
sem_t gStopped;  // posted by the handler (sem_post is safe in a handler)

void OnStopSignal(int signal) {
  // The number is stored before the post, so a thread woken by the semaphore finds it there.
  gOnStop(signal);
  sem_post(&gStopped);
}

}  // namespace

void InstallStopHandlers(void (*onStop)(int)) {
  static std::once_flag made;
  // Done once only, so that installing again changes the callback without losing requests already
  // counted. Semaphore and callback must both be set before sigaction, as a signal may arrive
  // right after it.
  std::call_once(made, [] { sem_init(&gStopped, 0, 0); });
  gOnStop = onStop;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for input returns, and the reader sees
  // the stop. The handler stays: a second signal is counted too.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void WaitForStopRequest() {
  // sem_wait also returns when a signal handler interrupts it, so it is repeated until a post is
  // really taken.
  while (sem_wait(&gStopped) != 0) {
  }
}

bool WaitForStopRequestFor(int seconds) {
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  // The deadline is a point in time, not a duration, so waiting again after EINTR does not
  // lengthen the wait.
  deadline.tv_sec += seconds;
  for (;;) {
    if (sem_timedwait(&gStopped, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

namespace {

// One set for both blocking and waiting: sigwait needs the signals it waits for to be blocked.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void BlockStopRequests() {
  signal(SIGPIPE, SIG_IGN);
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int WaitForBlockedStopRequest() {
  const sigset_t signals = StopSignals();
  int signal = 0;
  while (sigwait(&signals, &signal) != 0) {
  }
  return signal;
}

// Sent to the whole process; while SIGTERM is blocked in every thread it stays pending until
// sigwait takes it, so a wake before the wait is not lost.
void WakeStopWaiter() { kill(getpid(), SIGTERM); }

void ExitForStop(int stop) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // The default action must be back before raise, or an installed handler would merely count the
  // signal and the parent would not see a death by signal.
  sigaction(stop, &action, nullptr);
  raise(stop);
  _exit(128 + stop);  // when the signal is blocked or ignored by the parent's setting
}

bool BreakDownTime(std::time_t t, bool local, std::tm* out) {
  return (local ? localtime_r(&t, out) : gmtime_r(&t, out)) != nullptr;
}

}  // namespace zeb::platform
