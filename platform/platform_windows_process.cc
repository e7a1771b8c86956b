// The platform layer's child processes and private folders on Windows (a
// file of its own: only zeb serve's batch runs use them, never the
// plug-in). Names are UTF-8, given to Windows' UTF-16 calls.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <mutex>

#include "platform/platform.h"

namespace zeb::platform {
namespace {

// The Windows way of passing args to a program's command line: each in
// quotes when it holds a space, a tab or a quote, with the backslashes
// before a quote doubled.
std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"')
        line.append(backslashes * 2 + 1, '\\');
      else
        line.append(backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

// Every child goes into this job, which ends them all when the process
// that holds it ends, however it ends.
HANDLE ChildrenJob() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectA(nullptr, nullptr);
    if (made != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return made;
  }();
  return job;
}

constexpr char kLockName[] = "\\.lock";

// The lock of a folder: its lock file, kept open without sharing (Windows
// closes it when the process ends, however it ends); while it is open no
// other process can open it.
HANDLE LockFile(const std::string& folder, DWORD disposition) {
  return CreateFileW(NativePath(folder + kLockName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                     nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring Wide(const std::string& text) { return NativePath(text).wstring(); }

}  // namespace

const char kProgramSuffix[] = ".exe";

std::vector<std::string> Environment() {
  std::vector<std::string> variables;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return variables;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    // Names beginning with '=' are the shell's current folders per drive.
    if (entry[0] != L'=') variables.push_back(PathText(std::filesystem::path(entry)));
  }
  FreeEnvironmentStringsW(block);
  return variables;
}

std::string TemporaryFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, path);
  std::string base =
      n > 0 && n <= MAX_PATH ? PathText(std::filesystem::path(std::wstring(path, n))) : ".";
  while (base.size() > 3 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  return base;
}

bool StartChild(const std::string& program, const std::vector<std::string>& args,
                const std::string& dir, const std::vector<std::string>& environment,
                ChildProcess* child) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  // Only these handles reach the child.
  HANDLE handles[] = {null, writeEnd};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributeBytes(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
  const bool listed = InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                handles, sizeof handles, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null;
  startup.StartupInfo.hStdOutput = null;
  startup.StartupInfo.hStdError = writeEnd;
  startup.lpAttributeList = listed ? attributes : nullptr;
  std::wstring block;
  for (const std::string& variable : environment) block += Wide(variable) + L'\0';
  block += L'\0';
  std::wstring line = Wide(CommandLine(args));
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                         (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                     block.data(), Wide(dir).c_str(), &startup.StartupInfo, &process);
  if (listed) DeleteProcThreadAttributeList(attributes);
  CloseHandle(writeEnd);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  if (!started) {
    CloseHandle(readEnd);
    return false;
  }
  // In the job before it runs a single instruction.
  if (HANDLE job = ChildrenJob(); job != nullptr) AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  child->id = reinterpret_cast<long long>(process.hProcess);
  child->errors = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
  return true;
}

void StopChild(const ChildProcess& child) {
  // Windows has no request to stop that a console program without a
  // console of its own receives: it is ended, with SIGTERM's status.
  if (child.id > 0) TerminateProcess(reinterpret_cast<HANDLE>(child.id), 128 + kTerminate);
}

int WaitForChild(const ChildProcess& child) {
  const HANDLE process = reinterpret_cast<HANDLE>(child.id);
  WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  const bool told = GetExitCodeProcess(process, &status);
  CloseHandle(process);
  return told ? static_cast<int>(status) : -1;
}

int MakeLockedFolder(const std::string& base, const std::string& prefix, std::string* path) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned char random[6];
    if (!RandomBytes(random, sizeof random)) return -1;
    std::string folder = base + "\\" + prefix;
    for (unsigned char r : random) folder += kLetters[r % 36];
    // The user's own temporary folder: its permissions are the user's
    // only, and a folder made in it takes them.
    if (!CreateDirectoryW(Wide(folder).c_str(), nullptr)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return -1;
    }
    const HANDLE lock = LockFile(folder, CREATE_NEW);
    if (lock == INVALID_HANDLE_VALUE) continue;  // taken for an abandoned one meanwhile
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(lock), _O_RDONLY);
    if (fd < 0) {
      CloseHandle(lock);
      return -1;
    }
    *path = folder;
    return fd;
  }
  return -1;
}

void UnlockFolder(int lock) {
  if (lock >= 0) _close(lock);
}

void RemoveUnlockedFolders(const std::string& base, const std::string& prefix,
                           std::vector<std::string>* removed) {
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(NativePath(base), failed)) {
    const std::string name = PathText(entry.path().filename());
    if (name.compare(0, prefix.size(), prefix) != 0 || !entry.is_directory(failed)) continue;
    const std::string path = PathText(entry.path());
    // A lock file open in another process cannot be opened: its server
    // runs. One that can be (or none: a server stopped while making it)
    // is a server's that is gone.
    const HANDLE lock = LockFile(path, OPEN_EXISTING);
    if (lock == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) continue;
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    std::error_code removing;
    std::filesystem::remove_all(entry.path(), removing);
    if (!removing) removed->push_back(path);
  }
}

bool LinkFolder(const std::string& target, const std::string& link) {
  if (CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2))
    return true;
  errno = EACCES;  // links need a privilege (or the developer mode) on Windows
  return false;
}

}  // namespace zeb::platform
