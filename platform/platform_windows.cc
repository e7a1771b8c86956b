// The platform layer on Windows (built with MinGW-w64).
#include <windows.h>

#include <fcntl.h>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_text.h"

namespace zeb::platform {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  UINT page = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(page, flags, text.data(), size, nullptr, 0);
  if (n == 0) {
    // Not UTF-8: a text in the code page, as a host built for it passes.
    page = CP_ACP;
    flags = 0;
    n = MultiByteToWideChar(page, flags, text.data(), size, nullptr, 0);
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(page, flags, text.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  const int size = static_cast<int>(length);
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

namespace {

// errno for the last Windows error, as the C runtime would set it.
void SetErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    default:
      errno = EIO;
  }
}

std::string MessageOf(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 ? Narrow(text, n) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

void (*gOnStop)(int) = nullptr;
HANDLE gStopped = nullptr;        // a semaphore released at each request
HANDLE gStopRequested = nullptr;  // an event set at the first, for ReadInput

BOOL WINAPI OnConsoleControl(DWORD event) {
  // Every request is handled here: the run winds down at the first, and
  // the watchdog ends it at a second.
  if (gOnStop != nullptr) gOnStop(event == CTRL_C_EVENT ? kInterrupt : kTerminate);
  SetEvent(gStopRequested);
  ReleaseSemaphore(gStopped, 1, nullptr);
  return TRUE;
}

// A pipe read by a thread of its own, into a buffer of its own, so that the
// reader can stop waiting for it at a stop request (a read waiting in the
// system is not ended by CancelIoEx or CancelSynchronousIo under Wine).
struct PipeReading {
  int fd = -1;
  HANDLE wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // a read asked for
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);    // and its result there
  std::vector<char> buffer;
  int result = 0;
  int error = 0;
};

DWORD WINAPI ReadPipe(void* argument) {
  PipeReading* reading = static_cast<PipeReading*>(argument);
  while (WaitForSingleObject(reading->wanted, INFINITE) == WAIT_OBJECT_0) {
    reading->result =
        _read(reading->fd, reading->buffer.data(), static_cast<unsigned>(reading->buffer.size()));
    reading->error = errno;
    SetEvent(reading->done);
  }
  return 0;
}

}  // namespace

std::optional<std::string> GetSetting(const char* name) {
  // The process's environment block, not the C runtime's copy of it made at
  // start-up: a host that sets the key before CS_Prepare is seen.
  const std::wstring wideName = Widen(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) return Narrow(value.data(), n);
    value.resize(n + 1);
  }
}

void SetSetting(const char* name, const std::string& value) {
  const std::wstring wideName = Widen(name);
  const std::wstring wideValue = Widen(value);
  SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
  _wputenv_s(wideName.c_str(), wideValue.c_str());
}

void ClearSetting(const char* name) {
  const std::wstring wideName = Widen(name);
  SetEnvironmentVariableW(wideName.c_str(), nullptr);
  _wputenv_s(wideName.c_str(), L"");
}

const char kLibrarySuffix[] = ".dll";

void* OpenLibrary(const std::string& path, std::string* error) {
  // A bare file name would make LoadLibrary search the system's folders.
  const bool bare = path.find_first_of("/\\:") == std::string::npos;
  const std::string openPath = bare ? ".\\" + path : path;
  // The library's own dependencies are looked for beside it.
  HMODULE library = LoadLibraryExW(Widen(openPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) *error = MessageOf(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

namespace {

struct Utf16Converter {
  bool little;
};

}  // namespace

void* OpenUtf16ToUtf8(bool littleEndian) { return new Utf16Converter{littleEndian}; }

size_t ConvertUtf16ToUtf8(void* converter, char** in, size_t* inLeft, char** out, size_t* outLeft) {
  const bool little = static_cast<Utf16Converter*>(converter)->little;
  auto unit = [little](const char* p) {
    const unsigned a = static_cast<unsigned char>(p[0]);
    const unsigned b = static_cast<unsigned char>(p[1]);
    return little ? a | (b << 8) : (a << 8) | b;
  };
  while (*inLeft > 0) {
    if (*inLeft < 2) {
      errno = EINVAL;
      return static_cast<size_t>(-1);
    }
    unsigned code = unit(*in);
    size_t used = 2;
    if (code >= 0xDC00 && code <= 0xDFFF) {
      errno = EILSEQ;
      return static_cast<size_t>(-1);
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (*inLeft < 4) {
        errno = EINVAL;
        return static_cast<size_t>(-1);
      }
      const unsigned low = unit(*in + 2);
      if (low < 0xDC00 || low > 0xDFFF) {
        errno = EILSEQ;
        return static_cast<size_t>(-1);
      }
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      used = 4;
    }
    char bytes[4];
    size_t n = 0;
    if (code < 0x80) {
      bytes[n++] = static_cast<char>(code);
    } else if (code < 0x800) {
      bytes[n++] = static_cast<char>(0xC0 | (code >> 6));
      bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes[n++] = static_cast<char>(0xE0 | (code >> 12));
      bytes[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes[n++] = static_cast<char>(0xF0 | (code >> 18));
      bytes[n++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    if (*outLeft < n) {
      errno = E2BIG;
      return static_cast<size_t>(-1);
    }
    std::memcpy(*out, bytes, n);
    *out += n;
    *outLeft -= n;
    *in += used;
    *inLeft -= used;
  }
  return 0;
}

void CloseUtf16ToUtf8(void* converter) { delete static_cast<Utf16Converter*>(converter); }

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

const char kPathSeparator = '\\';

std::string ExecutableDir() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return ".";
    if (n < path.size()) {
      std::string dir = Narrow(path.data(), n);
      const size_t slash = dir.find_last_of("/\\");
      if (slash == std::string::npos) return ".";
      // A drive's root keeps its separator ("C:\").
      dir.resize(slash == 2 && dir[1] == ':' ? slash + 1 : slash);
      return dir;
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> RealPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  // Resolve links (and the short names of old folders) through the file
  // itself, as realpath does; the plain full path when that fails.
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    std::vector<wchar_t> resolved(32768);
    const DWORD n = GetFinalPathNameByHandleW(
        file, resolved.data(), static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (n > 0 && n < resolved.size()) {
      std::string text = Narrow(resolved.data(), n);
      if (text.rfind("\\\\?\\UNC\\", 0) == 0) return "\\" + text.substr(7);
      if (text.rfind("\\\\?\\", 0) == 0) return text.substr(4);
      return text;
    }
  }
  std::vector<wchar_t> full(32768);
  const DWORD n =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return std::nullopt;
  return Narrow(full.data(), n);
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileKind KindOf(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kDevice;
  // Devices such as NUL and CON have no attributes of their own: the C
  // runtime tells them apart.
  struct _stat64 info;
  if (_wstat64(wide.c_str(), &info) == 0 && (info.st_mode & _S_IFCHR) != 0)
    return FileKind::kDevice;
  return FileKind::kRegular;
}

bool Stat(const std::string& path, FileStatus* status) {
  struct _stat64 info;
  if (_wstat64(Widen(path).c_str(), &info) != 0) return false;
  status->kind = KindOf(path);
  status->size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool Accessible(const std::string& path, Access access) {
  const int mode = access == Access::kRead ? 4 : access == Access::kWrite ? 2 : 0;
  return _waccess(Widen(path).c_str(), mode) == 0;
}

std::filesystem::path NativePath(const std::string& path) {
  return std::filesystem::path(Widen(path));
}

std::string PathText(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  return Narrow(wide.data(), wide.size());
}

bool IsPlainFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

std::string WhyNotThere(const std::string& path) {
  if (GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return "is there";
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_INVALID_NAME) {
    return "does not exist";
  }
  return "cannot be read: " + MessageOf(error);
}

bool MakeDirectory(const std::string& path) { return _wmkdir(Widen(path).c_str()) == 0; }

namespace {

UINT gConsoleOutputPage = 0;  // the console's own, given back at exit

void GiveBackConsoleOutputPage() {
  if (gConsoleOutputPage != 0) SetConsoleOutputCP(gConsoleOutputPage);
}

}  // namespace

void UseBinaryStandardStreams() {
  // UTF-8 to the console: messages and output name files as the tree has
  // them. Only while the program runs: the console is the user's.
  if (const UINT page = GetConsoleOutputCP(); page != 0 && page != CP_UTF8) {
    if (SetConsoleOutputCP(CP_UTF8)) {
      gConsoleOutputPage = page;
      std::atexit(GiveBackConsoleOutputPage);
    }
  }
  _setmode(0, _O_BINARY);
  // Output read by a person in a console window keeps its CRLF line ends;
  // output to a file or a pipe is the same bytes as on Linux.
  if (!_isatty(1)) _setmode(1, _O_BINARY);
}

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

int OpenForReading(const std::string& path) {
  return _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int OpenForWriting(const std::string& path) {
  return _wopen(Widen(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

int CreateForWriting(const std::string& path) {
  return _wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  std::wstring wideMode = Widen(mode);
  if (wideMode.find(L'b') == std::wstring::npos) wideMode += L'b';
  return _wfopen(Widen(path).c_str(), wideMode.c_str());
}

bool RemoveFile(const std::string& path) { return _wunlink(Widen(path).c_str()) == 0; }

int CreateTemporary(std::string* pattern) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (pattern->size() < 6) {
    errno = EINVAL;
    return -1;
  }
  unsigned seed =
      static_cast<unsigned>(GetTickCount()) ^ (static_cast<unsigned>(GetCurrentProcessId()) << 16);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = pattern->size() - 6; i < pattern->size(); ++i) {
      seed = seed * 1103515245u + 12345u + static_cast<unsigned>(attempt);
      (*pattern)[i] = kLetters[(seed >> 16) % (sizeof kLetters - 1)];
    }
    // CREATE_NEW: a name taken by another file is never opened. Shared for
    // deleting: a run ended at once removes its temporaries while open.
    const HANDLE file = CreateFileW(Widen(*pattern).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      SetErrnoFromLastError();
      if (errno == EEXIST) continue;
      return -1;
    }
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) CloseHandle(file);
    return fd;
  }
  return -1;
}

std::int64_t ReadInput(int fd, void* buffer, std::size_t capacity) {
  const unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(capacity, 1u << 20));
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (gStopRequested == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_PIPE) {
    return _read(fd, buffer, wanted);
  }
  // One reading thread per pipe, for the life of the process: a stop ends
  // the program while its read may still wait.
  static std::mutex readingsMutex;
  static std::vector<PipeReading*> readings;
  PipeReading* reading = nullptr;
  {
    std::lock_guard<std::mutex> lock(readingsMutex);
    for (PipeReading* each : readings) {
      if (each->fd == fd) reading = each;
    }
    if (reading == nullptr) {
      reading = new PipeReading();
      reading->fd = fd;
      readings.push_back(reading);
      const HANDLE thread = CreateThread(nullptr, 0, ReadPipe, reading, 0, nullptr);
      if (thread == nullptr) {
        readings.pop_back();
        delete reading;
        return _read(fd, buffer, wanted);
      }
      CloseHandle(thread);
    }
  }
  if (WaitForSingleObject(gStopRequested, 0) == WAIT_OBJECT_0) {
    errno = EINTR;
    return -1;
  }
  reading->buffer.resize(wanted);
  SetEvent(reading->wanted);
  // The result first: bytes that came with the stop request are kept.
  const HANDLE events[] = {reading->done, gStopRequested};
  if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
    errno = EINTR;
    return -1;
  }
  if (reading->result > 0)
    std::memcpy(buffer, reading->buffer.data(), static_cast<std::size_t>(reading->result));
  errno = reading->error;
  return reading->result;
}

FilePermissions PermissionsFor(const std::string&) { return FilePermissions(); }

void GivePermissions(int, FilePermissions) {}

bool PutInPlace(const std::string& from, const std::string& to) {
  // MOVEFILE_REPLACE_EXISTING: one step that replaces the earlier file, as
  // rename does on POSIX systems; WRITE_THROUGH: done when it returns.
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  SetErrnoFromLastError();
  return false;
}

bool SameFile(int fd, const std::string& path) {
  // Windows has no inode numbers in stat: the volume and the file's index.
  const HANDLE open = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (open == INVALID_HANDLE_VALUE) return false;
  HANDLE other =
      CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool same = GetFileInformationByHandle(open, &a) && GetFileInformationByHandle(other, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(other);
  return same;
}

long long SizeOfOpenFile(int fd) { return _filelengthi64(fd); }

long long ReadAt(int fd, char* data, size_t length, unsigned long long offset) {
  // ReadFile at an offset of its own: the descriptor's position is left to
  // other readers.
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
  if (!ReadFile(file, data, want, &read, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    SetErrnoFromLastError();
    return -1;
  }
  return static_cast<long long>(read);
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const int n = _write(fd, data, static_cast<unsigned>(std::min<size_t>(length, 1u << 30)));
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The Windows heap gives large blocks back by itself.
void ReleaseFreeMemory() {}

namespace {

using ThreadCleanups = std::vector<std::pair<void (*)(void*), void*>>;

// Called by Windows as each thread ends, with that thread's list.
void WINAPI RunThreadCleanups(void* data) {
  auto* cleanups = static_cast<ThreadCleanups*>(data);
  if (cleanups == nullptr) return;
  while (!cleanups->empty()) {
    const auto [cleanup, object] = cleanups->back();
    cleanups->pop_back();
    cleanup(object);
  }
  delete cleanups;
}

}  // namespace

void AtThreadExit(void (*cleanup)(void*), void* object) {
  static const DWORD slot = FlsAlloc(RunThreadCleanups);
  thread_local ThreadCleanups* cleanups = nullptr;
  if (cleanups == nullptr) {
    cleanups = new ThreadCleanups();
    FlsSetValue(slot, cleanups);
  }
  cleanups->emplace_back(cleanup, object);
}

void InstallStopHandlers(void (*onStop)(int)) {
  static const HANDLE stopped = CreateSemaphoreA(nullptr, 0, 1 << 30, nullptr);
  static const HANDLE requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gStopped = stopped;
  gStopRequested = requested;
  gOnStop = onStop;
  static const BOOL handled = SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  (void)handled;
}

void WaitForStopRequest() {
  while (gStopped == nullptr) Sleep(100);
  WaitForSingleObject(gStopped, INFINITE);
}

bool WaitForStopRequestFor(int seconds) {
  return WaitForSingleObject(gStopped, static_cast<DWORD>(seconds) * 1000) == WAIT_OBJECT_0;
}

namespace {

int gLastStop = kTerminate;

void NoteStop(int stop) { gLastStop = stop; }

}  // namespace

// Windows has no broken-pipe signal, and its console requests come on a
// thread of their own: blocking them is taking them.
void BlockStopRequests() { InstallStopHandlers(NoteStop); }

int WaitForBlockedStopRequest() {
  WaitForStopRequest();
  return gLastStop;
}

void WakeStopWaiter() {
  gLastStop = kTerminate;
  ReleaseSemaphore(gStopped, 1, nullptr);
}

void ExitForStop(int stop) {
  std::fflush(nullptr);
  GiveBackConsoleOutputPage();
  ExitProcess(static_cast<UINT>(128 + stop));
}

bool BreakDownTime(std::time_t t, bool local, std::tm* out) {
  return (local ? localtime_s(out, &t) : gmtime_s(out, &t)) == 0;
}

}  // namespace zeb::platform
