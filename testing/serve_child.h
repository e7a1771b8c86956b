// A `zeb serve` run as a child process on the loopback address, for the
// tests and the benchmark: started with any free port, its address read from
// the line it prints, and stopped (SIGTERM, then SIGKILL) when the object
// goes. Used from one thread.
#ifndef ZEB_TESTING_SERVE_CHILD_H_
#define ZEB_TESTING_SERVE_CHILD_H_

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace zeb {

class ServeChild {
 public:
  // Runs `zeb serve --listen 127.0.0.1 --port 0 args...` with the
  // environment changes given (nullopt removes a name) and waits at most
  // 30 seconds for its address, then sets *started; an error (what the
  // child printed included) when it does not come.
  static Status Start(const std::string& zeb, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& env,
                      std::unique_ptr<ServeChild>* started);
  ~ServeChild();
  ServeChild(const ServeChild&) = delete;
  ServeChild& operator=(const ServeChild&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "127.0.0.1:PORT", the Host a client sends.
  std::string HostHeader() const { return "127.0.0.1:" + std::to_string(port_); }
  // What the child printed on standard output up to its address line.
  const std::string& banner() const { return banner_; }

  // SIGTERM (or the signal given) and a wait of at most 10 seconds (then
  // SIGKILL); the exit status, or -1 when the child had to be killed or
  // died of a signal.
  int Stop(int signal = SIGTERM);

 private:
  ServeChild() = default;
  pid_t pid_ = -1;
  int output_ = -1;  // read end of the child's standard output
  int port_ = 0;
  std::string banner_;
};

}  // namespace zeb

#endif  // ZEB_TESTING_SERVE_CHILD_H_
