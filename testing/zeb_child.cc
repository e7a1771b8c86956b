#include "testing/zeb_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/test_support.h"

namespace zeb::testing {

ZebRun RunBuiltZeb(const std::vector<std::string>& args) {
  TempDir io;
  const std::string outPath = io.path() + "out";
  const std::string errPath = io.path() + "err";
  const std::string zeb = BuildDir() + "/zeb";
  const std::string key = TestKey();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ZEB_TABLE_KEY", key.c_str(), 1);
    unsetenv("ZEB_TABLE_KEY_FILE");
    const int in = open("/dev/null", O_RDONLY);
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

}  // namespace zeb::testing
