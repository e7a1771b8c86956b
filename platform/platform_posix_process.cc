// The platform layer's child processes and private folders on POSIX
// systems (a file of its own, as on Windows: only zeb serve's batch runs
// use them).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"

extern char** environ;

namespace zeb::platform {

const char kProgramSuffix[] = "";

std::vector<std::string> Environment() {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  return variables;
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

bool StartChild(const std::string& program, const std::vector<std::string>& args,
                const std::string& dir, const std::vector<std::string>& environment,
                ChildProcess* child) {
  std::vector<std::string> argText = args, envText = environment;
  std::vector<char*> argv, envp;
  for (std::string& arg : argText) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& variable : envText) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    // A server blocks its stop signals in every thread; the child must be
    // stoppable.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // A parent killed outright takes its children with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(pipeFds[1], 2);
    // No socket or file of the parent reaches the child.
    const long limit = std::min(sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 3; fd < limit; ++fd) close(fd);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFds[1]);
  child->id = pid;
  child->errors = pipeFds[0];
  return true;
}

void StopChild(const ChildProcess& child) {
  if (child.id > 0) kill(static_cast<pid_t>(child.id), SIGTERM);
}

int WaitForChild(const ChildProcess& child) {
  int status = 0;
  while (waitpid(static_cast<pid_t>(child.id), &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder is locked with flock on the folder itself, which the kernel
// lets go when the process ends, however it ends.
int MakeLockedFolder(const std::string& base, const std::string& prefix, std::string* path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = base + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return -1;  // mkdtemp makes it 0700
    const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    // Another server starting at the same moment may have taken it for an
    // abandoned one between mkdtemp and flock: then it is gone, or theirs.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 &&
        info.st_nlink > 0) {
      *path = pattern;
      return fd;
    }
    if (fd >= 0) close(fd);
  }
  return -1;
}

void UnlockFolder(int lock) {
  if (lock >= 0) close(lock);
}

void RemoveUnlockedFolders(const std::string& base, const std::string& prefix,
                           std::vector<std::string>* removed) {
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = base + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
      continue;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code failed;
      std::filesystem::remove_all(NativePath(path), failed);
      if (!failed) removed->push_back(path);
    }
    close(fd);
  }
  closedir(dir);
}

bool LinkFolder(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

}  // namespace zeb::platform
