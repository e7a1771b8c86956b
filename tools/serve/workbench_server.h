// The workbench's HTTP server: the built-in pages and the /api/ calls,
// behind the access policy. Its routes are here; the transport under them
// (http_server.h) reads and writes on an event loop, and a fixed pool of
// threads runs the calls' work. One object per server; Bind and Run are
// called from one thread, Stop from any.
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
#include "tools/serve/http_server.h"
#include "tools/serve/workbench_api.h"

namespace zeb {

// Bodies above this size are refused (413): a spell of the most episodes
// any mode takes, every list full, is a small fraction of it.
inline constexpr size_t kMaxRequestBytes = size_t{1} << 20;

struct ServeSettings {
  ListenAddress address;
  int port = 0;        // 0: any free port
  std::string token;   // empty: none asked for
  size_t threads = 4;  // the fixed pool that runs the requests' work
  size_t maxRequestBytes = kMaxRequestBytes;
  HttpLimits limits;  // connections, deadlines and header bounds
};

class WorkbenchServer : private HttpHandler {
 public:
  // api and batch (nullptr: no batch page) are borrowed for the life of
  // the server.
  WorkbenchServer(const WorkbenchApi& api, BatchRuns* batch, ServeSettings settings);
  ~WorkbenchServer() override;

  // Opens the listening socket; an error (unopenable) when it cannot.
  Status Bind();
  // REQUIRES: Bind succeeded.
  int port() const { return port_; }
  const AccessPolicy& policy() const { return *policy_; }

  // Serves until Stop; false when serving could not go on.
  bool Run();
  void Stop();

 private:
  // Once the headers are read: refusals made from them alone (a body the
  // call does not take, the Host, the Origin, the token), and what becomes
  // of the body.
  HttpAdmission Admit(const HttpRequest& req) override;
  // The calls' work, on the pool.
  HttpReply Serve(const HttpRequest& req, std::string body) override { return Dispatch(req, body); }
  HttpReply Refusal(int status, std::string_view message) const override;

  // Every route: the pages and the API calls.
  HttpReply Dispatch(const HttpRequest& req, const std::string& body);
  // The batch calls under /api/batch other than the upload itself.
  HttpReply Batch(const HttpRequest& req, const std::string& body);
  // POST /api/batch: the upload streamed to its run's folder.
  HttpAdmission AdmitUpload(const HttpRequest& req);
  // The largest body the request's call takes; 0 for a call that takes none.
  uint64_t BodyLimit(const HttpRequest& req) const;
  // A call with the right method that takes no body (GET /api/schema,
  // DELETE /api/batch/ID, a page).
  static bool IsCallWithoutBody(const HttpRequest& req);

  const WorkbenchApi& api_;
  BatchRuns* batch_;
  ServeSettings settings_;
  std::optional<AccessPolicy> policy_;
  int port_ = 0;
  std::unique_ptr<HttpServer> http_;
};

}  // namespace zeb

#endif  // ZEB_TOOLS_SERVE_WORKBENCH_SERVER_H_
