#include "tools/serve/workbench_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <utility>

#include "tools/serve/embedded_assets.h"

namespace zeb {
namespace {

constexpr int kListenBacklog = 1024;

void Reply(httplib::Response& res, const ApiReply& reply) {
  res.status = reply.status;
  res.set_content(reply.body, reply.contentType.c_str());
}

void Refuse(httplib::Response& res, int status, std::string_view message) {
  Reply(res, ErrorReply(status, message));
}

bool IsApiPath(const std::string& path) { return path.compare(0, 5, "/api/") == 0 || path == "/api"; }

// What a status means, for the replies the HTTP layer makes by itself.
const char* StatusMessage(int status) {
  switch (status) {
    case 400: return "the request could not be read as HTTP";
    case 404: return "there is nothing at this address";
    case 413: return "the body is larger than the server accepts";
    case 414: return "the address is longer than the server accepts";
    default: return "the request could not be served";
  }
}

}  // namespace

WorkbenchServer::WorkbenchServer(const WorkbenchApi& api, ServeSettings settings)
    : api_(api), settings_(std::move(settings)), http_(std::make_unique<httplib::Server>()) {}

WorkbenchServer::~WorkbenchServer() = default;

bool WorkbenchServer::Bind(std::string* error) {
  const std::string& host = settings_.address.text;
  // The library listens with a backlog of 5, which drops the connections of
  // a burst of clients that arrive together; the socket is noted here and
  // listened on again with a deep backlog once bound. Only SO_REUSEADDR is
  // set: a reused port would let another process serve on it.
  int listening = -1;
  http_->set_socket_options([&listening](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = sock;
  });
  Route();
  if (settings_.port == 0) {
    port_ = http_->bind_to_any_port(host);
    if (port_ <= 0) {
      *error = "cannot listen on " + host;
      return false;
    }
  } else {
    if (!http_->bind_to_port(host, settings_.port)) {
      *error = "cannot listen on " + host + " port " + std::to_string(settings_.port) +
               " (in use, or not an address of this machine)";
      return false;
    }
    port_ = settings_.port;
  }
  if (listening < 0 || ::listen(listening, kListenBacklog) != 0) {
    *error = "cannot listen on " + host;
    return false;
  }
  policy_.emplace(settings_.address, port_, settings_.token);
  return true;
}

void WorkbenchServer::Route() {
  const size_t threads = settings_.threads == 0 ? 1 : settings_.threads;
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http_->set_payload_max_length(settings_.maxRequestBytes);
  // An idle kept-alive connection holds a pool thread: let it go soon.
  http_->set_keep_alive_timeout(2);
  // Headers and body go out in separate writes: without this each reply on
  // a kept connection waits for the client's delayed acknowledgement. Set
  // before binding: accepted sockets take it from the listening one.
  http_->set_tcp_nodelay(true);
  http_->set_keep_alive_max_count(100);
  http_->set_read_timeout(10);
  http_->set_write_timeout(10);
  http_->set_default_headers({
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
       "img-src 'self' data: blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  });

  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const AccessPolicy& policy = *policy_;
    if (req.get_header_value_count("Host") != 1 ||
        policy.CheckHost(req.get_header_value("Host")) != AccessVerdict::kAllowed) {
      Refuse(res, 403, "the Host header does not name this server: open " + policy.BaseUrl());
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!IsApiPath(req.path)) return httplib::Server::HandlerResponse::Unhandled;
    if (policy.CheckOrigin(req.get_header_value("Origin")) != AccessVerdict::kAllowed) {
      Refuse(res, 403, "requests from pages of other sites are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    switch (policy.CheckToken(req.get_header_value("Authorization"))) {
      case AccessVerdict::kAllowed:
        return httplib::Server::HandlerResponse::Unhandled;
      case AccessVerdict::kNoToken:
        res.set_header("WWW-Authenticate", "Bearer");
        Refuse(res, 401, "this server needs its access token: send 'Authorization: Bearer TOKEN'");
        return httplib::Server::HandlerResponse::Handled;
      default:
        res.set_header("WWW-Authenticate", "Bearer");
        Refuse(res, 401, "the access token is wrong");
        return httplib::Server::HandlerResponse::Handled;
    }
  });

  const auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    const bool get = req.method == "GET" || req.method == "HEAD";
    const bool post = req.method == "POST";
    if (!IsApiPath(req.path)) {
      const EmbeddedAsset* asset = FindEmbeddedAsset(req.path);
      if (asset == nullptr) return Refuse(res, 404, "there is no page at " + req.path);
      if (!get) {
        res.set_header("Allow", "GET, HEAD");
        return Refuse(res, 405, "pages are only read, with GET");
      }
      res.set_content(asset->bytes.data(), asset->bytes.size(), std::string(asset->contentType).c_str());
      return;
    }
    struct Route {
      const char* path;
      bool takesBody;  // POST with a JSON body; GET otherwise
    };
    static const Route kRoutes[] = {
        {"/api/schema", false}, {"/api/info", false}, {"/api/group", true}, {"/api/explain", true}};
    const Route* route = nullptr;
    for (const Route& r : kRoutes) {
      if (req.path == r.path) route = &r;
    }
    if (route == nullptr) {
      return Refuse(res, 404, "no API call " + req.path +
                                  " (there are GET /api/schema, GET /api/info, POST /api/group, "
                                  "POST /api/explain)");
    }
    if (route->takesBody ? !post : !get) {
      res.set_header("Allow", route->takesBody ? "POST" : "GET, HEAD");
      return Refuse(res, 405, std::string(req.path) + " takes " + (route->takesBody ? "POST" : "GET"));
    }
    if (route->takesBody) {
      const std::string type = req.get_header_value("Content-Type");
      if (type.compare(0, 16, "application/json") != 0) {
        return Refuse(res, 415, "send the request as JSON, with 'Content-Type: application/json'");
      }
    }
    if (req.path == "/api/schema") return Reply(res, api_.Schema());
    if (req.path == "/api/info") return Reply(res, api_.Info());
    if (req.path == "/api/group") return Reply(res, api_.Group(req.body));
    ExplainOptions options;
    if (req.has_param("service-line")) options.serviceLine = req.get_param_value("service-line");
    if (req.has_param("only-key")) options.onlyKey = req.get_param_value("only-key");
    const bool asText = req.get_param_value("format") == "text";
    Reply(res, api_.Explain(req.body, options, asText));
  };
  // One dispatcher for every method, so that a known path with the wrong
  // method gets 405 rather than 404.
  const httplib::Server::Handler handler = dispatch;
  http_->Get(".*", handler);
  http_->Post(".*", handler);
  http_->Put(".*", handler);
  http_->Patch(".*", handler);
  http_->Delete(".*", handler);
  http_->Options(".*", handler);

  http_->set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) Refuse(res, res.status, StatusMessage(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Refuse(res, 500, "the server failed on this request");
  });
}

bool WorkbenchServer::Run() { return http_->listen_after_bind(); }

void WorkbenchServer::Stop() { http_->stop(); }

}  // namespace zeb
