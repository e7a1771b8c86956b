#include "testing/zeb_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/test_support.h"

namespace zeb::testing {

namespace {

// in: the descriptor the child reads as its standard input, or -1 for
// /dev/null.
ZebRun Run(const std::vector<std::string>& args, int in) {
  TempDir io;
  const std::string outPath = io.path() + "out";
  const std::string errPath = io.path() + "err";
  const std::string zeb = BuildDir() + "/zeb";
  const std::string key = TestKey();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ZEB_TABLE_KEY", key.c_str(), 1);
    unsetenv("ZEB_TABLE_KEY_FILE");
    if (in < 0) in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv = {const_cast<char*>(zeb.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(zeb.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ZebRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

}  // namespace

ZebRun RunBuiltZeb(const std::vector<std::string>& args) { return Run(args, -1); }

ZebRun RunBuiltZeb(const std::vector<std::string>& args, const std::string& standardInput) {
  int ends[2];
  if (pipe(ends) != 0) return ZebRun();
  // A writer of its own, so that a zeb that stops reading early leaves the
  // test process unharmed (SIGPIPE ends the writer alone).
  const pid_t writer = fork();
  if (writer == 0) {
    close(ends[0]);
    for (size_t at = 0; at < standardInput.size();) {
      const ssize_t n = write(ends[1], standardInput.data() + at, standardInput.size() - at);
      if (n <= 0) _exit(1);
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(ends[1]);
  ZebRun run = Run(args, ends[0]);
  close(ends[0]);
  int status = 0;
  waitpid(writer, &status, 0);
  return run;
}

}  // namespace zeb::testing
