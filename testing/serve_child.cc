/*
 * Starts a server process, learns its port from what it prints, and ends it again. Start forks and
 * execs with standard output on a pipe, then collects that output until a full line and a port
 * have arrived. Stop signals, waits and reaps; the destructor calls it too, so a Start that fails
 * after the fork leaves no process behind.
 */
#include "testing/serve_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zeb {
namespace {

using Clock = std::chrono::steady_clock;

// The port of "http://127.0.0.1:PORT/" in text; 0 when absent.
int PortIn(const std::string& text) {
  const std::string prefix = "http://127.0.0.1:";
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return 0;
  int port = 0;
  // Stops at the first character that is not a digit: for "8080/" the port grows 8, 80, 808, 8080.
  for (size_t i = at + prefix.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    port = port * 10 + (text[i] - '0');
  }
  return port;
}

}  // namespace

Status ServeChild::Start(const std::string& zeb, const std::vector<std::string>& args,
                         const std::map<std::string, std::optional<std::string>>& env,
                         std::unique_ptr<ServeChild>* started) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    return Status::Error("cannot make a pipe");
  }
  std::vector<std::string> argvText = {zeb, "serve", "--listen", "127.0.0.1", "--port", "0"};
  argvText.insert(argvText.end(), args.begin(), args.end());
  // These pointers lead into argvText, which must not change from here until execv.
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    return Status::Error("cannot fork");
  }
  if (pid == 0) {
    // The server goes with the test or benchmark that started it, even when
    // that one dies without stopping it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // The copy on descriptor 1 lacks close-on-exec, so it survives execv while both pipe
    // descriptors close.
    dup2(pipeFds[1], 1);
    execv(zeb.c_str(), argv.data());
    _exit(127);
  }
  // With the parent's write end open, read would never report the end of output when the child
  // exits.
  close(pipeFds[1]);
  std::unique_ptr<ServeChild> child(new ServeChild());
  child->pid_ = pid;
  child->output_ = pipeFds[0];

  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (child->banner_.find('\n') == std::string::npos || child->port_ == 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready = {child->output_, POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
      return Status::Error("zeb serve printed no address in 30 seconds: " + child->banner_);
    }
    char chunk[512];
    const ssize_t n = read(child->output_, chunk, sizeof chunk);
    if (n <= 0) {
      // A failed execv shows here as exit 127.
      return Status::Error("zeb serve ended before printing its address (exit " +
                           std::to_string(child->Stop()) + "): " + child->banner_);
    }
    child->banner_.append(chunk, static_cast<size_t>(n));
    child->port_ = PortIn(child->banner_);
  }
  *started = std::move(child);
  return Status();
}

int ServeChild::Stop(int signal) {
  // Already stopped, so the destructor after an explicit Stop does nothing.
  if (pid_ < 0) return -1;
  kill(pid_, signal);
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  pid_t done = 0;
  // WNOHANG gives 0 while the child still runs, its pid once reaped.
  while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool killed = false;
  if (done == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    killed = true;
  }
  // Once reaped, the number may go to another process and must not be signalled again.
  pid_ = -1;
  if (output_ >= 0) close(output_);
  output_ = -1;
  return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServeChild::~ServeChild() { Stop(); }

}  // namespace zeb
