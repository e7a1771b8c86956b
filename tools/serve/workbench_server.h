// The workbench's HTTP server: the built-in pages and the /api/ calls, on a
// fixed pool of threads, behind the access policy. One object per server;
// Bind and Run are called from one thread, Stop from any.
#ifndef ZEB_TOOLS_SERVE_WORKBENCH_SERVER_H_
#define ZEB_TOOLS_SERVE_WORKBENCH_SERVER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "tools/serve/access_policy.h"
#include "tools/serve/batch_runs.h"
#include "tools/serve/workbench_api.h"

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace zeb {

// Bodies above this size are refused (413): a spell of the most episodes
// any mode takes, every list full, is a small fraction of it.
inline constexpr size_t kMaxRequestBytes = size_t{1} << 20;

struct ServeSettings {
  ListenAddress address;
  int port = 0;        // 0: any free port
  std::string token;   // empty: none asked for
  size_t threads = 4;  // the fixed pool that serves requests
  size_t maxRequestBytes = kMaxRequestBytes;
};

class WorkbenchServer {
 public:
  // api and batch (nullptr: no batch page) are borrowed for the life of
  // the server.
  WorkbenchServer(const WorkbenchApi& api, BatchRuns* batch, ServeSettings settings);
  ~WorkbenchServer();

  // Opens the listening socket; an error (unopenable) when it cannot.
  Status Bind();
  // REQUIRES: Bind succeeded.
  int port() const { return port_; }
  const AccessPolicy& policy() const { return *policy_; }

  // Serves until Stop; false when serving could not go on.
  bool Run();
  void Stop();

 private:
  // Sets the server up and its handlers; before binding, since some
  // settings apply to the listening socket. The handlers read policy_,
  // which Bind sets before any request can come.
  void Route();
  void Dispatch(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader);
  // The batch calls under /api/batch.
  void Batch(const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader* reader);
  // The length of the body the request declares (1 for a chunked one),
  // read from its headers only.
  static uint64_t DeclaredBody(const httplib::Request& req);
  // The largest body the request's call takes; 0 for a call that takes none.
  uint64_t BodyLimit(const httplib::Request& req) const;
  // A call with the right method that takes no body (GET /api/schema,
  // DELETE /api/batch/ID, a page).
  static bool IsCallWithoutBody(const httplib::Request& req);
  // Reads a JSON call's body within maxRequestBytes; false with the reply
  // set when it cannot.
  bool ReadBody(httplib::Response& res, const httplib::ContentReader& reader, std::string* body);

  const WorkbenchApi& api_;
  BatchRuns* batch_;
  ServeSettings settings_;
  std::unique_ptr<httplib::Server> http_;
  std::optional<AccessPolicy> policy_;
  int port_ = 0;
};

}  // namespace zeb

#endif  // ZEB_TOOLS_SERVE_WORKBENCH_SERVER_H_
