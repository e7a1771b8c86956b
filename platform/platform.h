// What differs between the systems zeb and the plug-in run on, behind one
// small set of functions: settings (the environment), loading a library,
// where the running program is, opening, replacing and comparing files, and
// the console's stop requests. One implementation file per system
// (platform_posix.cc, platform_windows.cc); the rooms above call these and
// never the system's own interface for them. Uses nothing of the tree; used
// by refdata/ (the key setting) and by the programs' rooms (client/, rows/,
// batch/, tools/) and base/ (per-thread caches).
//
// Files, settings and arguments are texts in UTF-8 throughout the tree; on
// Windows the layer speaks to the system in UTF-16, so that names outside
// the system's code page work (a text that is not UTF-8, as a host in the
// code page may give the plug-in, is taken in the code page). Files are
// opened as file descriptors that read and write bytes as they are, never
// translating line ends.
#ifndef ZEB_PLATFORM_PLATFORM_H_
#define ZEB_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zeb::platform {

// --- Arguments ------------------------------------------------------------

// The program's arguments, the program's name first, in UTF-8: argv as it
// is on POSIX systems; on Windows the command line as the system has it in
// UTF-16 (argv holds it in the code page, which cannot hold every name).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// --- Settings -------------------------------------------------------------

// The value of the environment setting name, as the process has it now
// (on Windows also a value a host set after the program started); nullopt
// when absent.
std::optional<std::string> GetSetting(const char* name);
void SetSetting(const char* name, const std::string& value);
void ClearSetting(const char* name);

// --- Libraries ------------------------------------------------------------

// The plug-in file's suffix: ".so" or ".dll".
extern const char kLibrarySuffix[];

// Loads the library at path (a bare file name is taken from the current
// folder, never searched for); null with *error set when it cannot be.
void* OpenLibrary(const std::string& path, std::string* error);
// The address of an exported name, or null.
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

// --- Paths ----------------------------------------------------------------

// True for the characters that separate folders in a path: '/' everywhere,
// and '\' on Windows.
bool IsPathSeparator(char c);
// The separator the system writes between folders: '/', or '\' on Windows.
extern const char kPathSeparator;
// The folder of the running executable, without a trailing separator; "."
// when it cannot be told.
std::string ExecutableDir();
// The path with its links resolved, absolute; nullopt when it does not
// exist.
std::optional<std::string> RealPath(const std::string& path);
bool IsDirectory(const std::string& path);
// What the path (links followed) names.
enum class FileKind { kMissing, kRegular, kDirectory, kFifo, kDevice, kSocket, kOther };
FileKind KindOf(const std::string& path);
// True when path names a regular file itself, not a link to one.
bool IsPlainFile(const std::string& path);
// Why a path is not there (KindOf gives kMissing), as the end of a
// sentence: "does not exist", "is a broken symbolic link", "is a loop of
// symbolic links", "cannot be read: REASON".
std::string WhyNotThere(const std::string& path);
// Creates a folder (mode 0777 less umask); false with errno set.
bool MakeDirectory(const std::string& path);
// What stat tells of the path (links followed): false with errno set when
// it cannot be told.
struct FileStatus {
  FileKind kind = FileKind::kMissing;
  uint64_t size = 0;
};
bool Stat(const std::string& path, FileStatus* status);
// Whether the path exists, or may be read or written by this process, as
// access() tells; false with errno set otherwise.
enum class Access { kExists, kRead, kWrite };
bool Accessible(const std::string& path, Access access);
// The path as the system's file functions take it, for std::ifstream,
// std::ofstream and std::filesystem (their narrow forms take the code page
// on Windows), and back to UTF-8.
std::filesystem::path NativePath(const std::string& path);
std::string PathText(const std::filesystem::path& path);

// --- Files ----------------------------------------------------------------

// Puts standard input, and standard output unless it is a console, in byte
// mode (Windows translates line ends otherwise); standard error, read by
// people, and a console keep Windows' CRLF line ends. A Windows console is
// told that the program writes UTF-8 (its code page while the program
// runs), so that names outside the system's code page show as they are.
void UseBinaryStandardStreams();
bool IsTerminal(int fd);
// A file descriptor, or -1 with errno set.
int OpenForReading(const std::string& path);
int OpenForWriting(const std::string& path);    // an existing file, not truncated
int CreateForWriting(const std::string& path);  // created or truncated, mode 0666 less umask
// The file opened as std::fopen opens it, always in binary; null with
// errno set.
std::FILE* OpenFile(const std::string& path, const char* mode);
// Removes a file; false with errno set.
bool RemoveFile(const std::string& path);
// Creates a new file whose name is pattern with its last six characters
// (XXXXXX) replaced, readable and writable by its owner only (0600), not
// inherited by child processes, and removable while open; sets *pattern to
// the name. -1 with errno set when it cannot.
int CreateTemporary(std::string* pattern);
// Reads from fd as read() does, except that a stop request ends a wait for
// input: -1 with errno EINTR, as a stop signal ends read() on POSIX systems
// (a Windows read of a pipe is not ended by anything but its writer).
std::int64_t ReadInput(int fd, void* buffer, std::size_t capacity);
// The permissions and owner a file put in place is given: those of the
// file it replaces, or those a file created in place would get. On Windows
// a new file takes its folder's permissions, and these do nothing.
struct FilePermissions {
  unsigned mode = 0600;
  bool keepsOwner = false;  // an earlier file's owner and group to keep
  unsigned long owner = 0;
  unsigned long group = 0;
};
// Those of the existing file at path, or of a file created in place when
// there is none.
FilePermissions PermissionsFor(const std::string& path);
// Gives them to the open file fd: the owner first (which may clear set-id
// bits), then the mode.
void GivePermissions(int fd, FilePermissions permissions);
// Moves the file from over to, replacing a file already there in one step
// (readers see the old file or the new, never neither). False with errno set.
bool PutInPlace(const std::string& from, const std::string& to);
// True when the open file fd and the file at path are the same file.
bool SameFile(int fd, const std::string& path);
// The size of the open file fd; -1 when it cannot be told.
long long SizeOfOpenFile(int fd);
// Up to length bytes of the open file fd from offset, without moving its
// position for other readers: the count read, 0 at the end, -1 on an error.
long long ReadAt(int fd, char* data, size_t length, unsigned long long offset);
// Writes all of data to fd; false with errno set when it cannot.
bool WriteAll(int fd, const char* data, size_t length);

// --- Network ----------------------------------------------------------------

// Reads a numeric address as the system's inet_pton does: IPv4 into 4
// bytes, or IPv6 into 16; false when text is not one.
bool ParseIpAddress(const std::string& text, bool ipv6, unsigned char* bytes);
// This machine's name; empty when it cannot be told.
std::string HostName();
// Fills data with bytes from the system's random source; false when there
// is none to read.
bool RandomBytes(unsigned char* data, size_t length);

// --- Child processes and private folders ------------------------------------

// The suffix of a program's file name: "" or ".exe".
extern const char kProgramSuffix[];
// The process's environment, as NAME=VALUE texts.
std::vector<std::string> Environment();
// The folder for temporary files, without a trailing separator: TMPDIR or
// /tmp; on Windows TEMP's.
std::string TemporaryFolder();

// A child process started by StartChild.
struct ChildProcess {
  long long id = -1;  // the process id (on Windows its handle)
  int errors = -1;    // the read end of its standard error
};
// Starts program with args (the first the name it is given) in the
// folder dir with environment (NAME=VALUE texts), its standard input and
// output the null device and its standard error a pipe (child->errors);
// it gets no other file or socket of this process, stops when asked as a
// command does, and ends when this process ends, however this one ends.
// False when it cannot be started.
bool StartChild(const std::string& program, const std::vector<std::string>& args,
                const std::string& dir, const std::vector<std::string>& environment,
                ChildProcess* child);
// Asks the child to stop (SIGTERM; on Windows it is ended at once).
void StopChild(const ChildProcess& child);
// Waits for the child to end (child->errors is left open): its exit
// status, -1 when it ended by a signal.
int WaitForChild(const ChildProcess& child);

// Makes a fresh folder named prefix and six random characters under base,
// that only its owner can enter, and locks it as this process's until
// UnlockFolder or the process ends (however it ends). The lock (>= 0), and
// *path; -1 when no folder can be made.
int MakeLockedFolder(const std::string& base, const std::string& prefix, std::string* path);
void UnlockFolder(int lock);
// Removes the folders under base whose names begin with prefix, that this
// user owns and that no running process holds locked; names them in
// *removed.
void RemoveUnlockedFolders(const std::string& base, const std::string& prefix,
                           std::vector<std::string>* removed);
// A link at link to the folder target (a symbolic link). False with errno
// set when it cannot be made.
bool LinkFolder(const std::string& target, const std::string& link);

// --- Memory -----------------------------------------------------------------

// Hands memory the allocator keeps free back to the system (after a large
// reply), where the allocator can.
void ReleaseFreeMemory();

// --- Text -------------------------------------------------------------------

// A converter of UTF-16 (little- or big-endian, without its byte order
// mark) to UTF-8, used as iconv is (iconv on POSIX systems; the same
// conversion written out on Windows, which has no iconv): null when none
// can be made.
void* OpenUtf16ToUtf8(bool littleEndian);
// Converts what it can of *in into *out, moving both on; (size_t)-1 with
// errno EILSEQ at a code unit that is not text (an unpaired surrogate),
// EINVAL at one cut short by the end of *in, E2BIG when *out is full.
size_t ConvertUtf16ToUtf8(void* converter, char** in, size_t* inLeft, char** out, size_t* outLeft);
void CloseUtf16ToUtf8(void* converter);

// --- Threads ----------------------------------------------------------------

// Runs cleanup(object) when the calling thread ends, the last registered
// first.
void AtThreadExit(void (*cleanup)(void*), void* object);

// The calling thread's own T, made on its first use and destroyed when the
// thread ends (for per-thread caches and scratch space). The thread-local
// variable itself is a plain pointer: MinGW-w64's emulated thread-local
// objects with destructors corrupt the heap when threads end.
template <typename T>
T& PerThread() {
  thread_local T* object = nullptr;
  if (object == nullptr) {
    object = new T();
    AtThreadExit(
        [](void* ended) {
          object = nullptr;
          delete static_cast<T*>(ended);
        },
        object);
  }
  return *object;
}

// --- Stop requests ----------------------------------------------------------

// The numbers a stop request is known by, as on POSIX systems: an interrupt
// (Ctrl-C) and a request to terminate (SIGTERM; on Windows Ctrl-Break or the
// console window closed).
inline constexpr int kInterrupt = 2;
inline constexpr int kTerminate = 15;

// Calls onStop(kInterrupt or kTerminate) at each stop request, and counts
// the request for WaitForStopRequest. onStop must only store the number (it
// may run in a signal handler or on a thread of the system's).
void InstallStopHandlers(void (*onStop)(int));
// Blocks until a stop request not waited for yet has come (for a watchdog
// thread).
void WaitForStopRequest();
// The same for at most the given seconds; false when none came.
bool WaitForStopRequestFor(int seconds);
// For a server whose one thread waits for the stop requests: blocks them
// in the calling thread and the threads it starts afterwards (call it
// before starting any), so that only WaitForBlockedStopRequest takes them.
// A client's connection that breaks is never a stop (SIGPIPE is ignored).
void BlockStopRequests();
// Blocks until a stop request comes, or WakeStopWaiter is called; the
// request's number (kInterrupt, kTerminate).
int WaitForBlockedStopRequest();
// Wakes WaitForBlockedStopRequest as a request to terminate would.
void WakeStopWaiter();

// Ends the process as the stop request would have ended it unhandled: by
// the signal on POSIX systems, with exit status 128 + stop (130, 143) on
// Windows, the numbers a POSIX shell shows.
[[noreturn]] void ExitForStop(int stop);

// --- Time -----------------------------------------------------------------

// The calendar time t broken down in the local time zone (local) or in UTC;
// false when it cannot be.
bool BreakDownTime(std::time_t t, bool local, std::tm* out);

}  // namespace zeb::platform

#endif  // ZEB_PLATFORM_PLATFORM_H_
