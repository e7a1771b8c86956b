#include "tools/serve/workbench_server.h"

#include <fcntl.h>
#include <malloc.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <chrono>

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

// A reply at least this large has its memory given back once written.
constexpr size_t kLargeReply = size_t{4} << 20;

// The most of a refused body read and dropped rather than left unread.
constexpr uint64_t kDropBound = uint64_t{1} << 20;

// The reply set as by Reply, and the connection closed once it is written:
// the request's body, which was not read, must not be taken for the next
// request. (The library keeps a connection open whatever the reply says;
// a reply whose writer reports failure after writing it all is the one it
// closes.)
void ReplyAndClose(httplib::Response& res) {
  res.set_header("Connection", "close");
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();
  const std::string type = res.get_header_value("Content-Type");
  res.headers.erase("Content-Type");
  res.set_content_provider(body->size(), type.c_str(),
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(body->data() + offset, length);
                             return false;
                           });
}

// A media type of "application/json", in any case, with or without
// parameters ("; charset=utf-8").
bool IsJsonType(std::string type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/json";
}

// After a refusal: a small body is read and dropped, so that the client (a
// browser's form, curl -F) reads the refusal rather than a connection reset
// while it writes; a larger one is left unread and the connection closed.
void DropBody(const httplib::Request& req, const httplib::ContentReader& reader,
              httplib::Response& res) {
  uint64_t dropped = 0;
  const auto drop = [&dropped](const char*, size_t length) {
    dropped += length;
    return dropped <= kDropBound;
  };
  bool whole = false;
  try {
    whole = req.is_multipart_form_data()
                ? reader([](const httplib::MultipartFormData&) { return true; }, drop)
                : reader(drop);
  } catch (...) {
  }
  if (!whole) ReplyAndClose(res);
}

bool IsApiPath(const std::string& path) {
  return path.compare(0, 5, "/api/") == 0 || path == "/api";
}

// What a status means, for the replies the HTTP layer makes by itself.
const char* StatusMessage(int status) {
  switch (status) {
    case 400:
      return "the request could not be read as HTTP";
    case 404:
      return "there is nothing at this address";
    case 413:
      return "the body is larger than the server accepts";
    case 414:
      return "the address is longer than the server accepts";
    default:
      return "the request could not be served";
  }
}

}  // namespace

WorkbenchServer::WorkbenchServer(const WorkbenchApi& api, BatchRuns* batch, ServeSettings settings)
    : api_(api),
      batch_(batch),
      settings_(std::move(settings)),
      http_(std::make_unique<httplib::Server>()) {}

WorkbenchServer::~WorkbenchServer() = default;

Status WorkbenchServer::Bind() {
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
      return Status::Unopenable("cannot listen on " + host);
    }
  } else {
    if (!http_->bind_to_port(host, settings_.port)) {
      return Status::Unopenable("cannot listen on " + host + " port " +
                                std::to_string(settings_.port) +
                                " (in use, or not an address of this machine)");
    }
    port_ = settings_.port;
  }
  if (listening < 0 || ::listen(listening, kListenBacklog) != 0) {
    return Status::Unopenable("cannot listen on " + host);
  }
  policy_.emplace(settings_.address, port_, settings_.token);
  return Status();
}

void WorkbenchServer::Route() {
  const size_t threads = settings_.threads == 0 ? 1 : settings_.threads;
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // The largest body any call takes; each handler enforces its own limit.
  http_->set_payload_max_length(std::max<uint64_t>(settings_.maxRequestBytes,
                                                   batch_ ? batch_->settings().maxUploadBytes : 0));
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
    // The body is not read yet: one a call does not take, or one larger
    // than it takes, is refused now (whoever sends it, token or not), and
    // the connection closed, rather than read first.
    if (const uint64_t declared = DeclaredBody(req); declared > 0) {
      const uint64_t limit = BodyLimit(req);
      if (limit == 0 || declared > limit) {
        if (limit == 0 && IsCallWithoutBody(req)) {
          Refuse(res, 413, "this call takes no body");
        } else if (limit == 0) {
          Dispatch(req, res, nullptr);  // the wrong method or path: its usual answer
        } else {
          Refuse(
              res, 413,
              "the body is larger than the server accepts (" + std::to_string(limit) + " bytes)");
        }
        ReplyAndClose(res);
        return httplib::Server::HandlerResponse::Handled;
      }
    }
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

  // One dispatcher for every method, so that a known path with the wrong
  // method gets 405 rather than 404. POST bodies are read by the handlers
  // themselves, each with its own limit.
  http_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Dispatch(req, res, nullptr);
  });
  http_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) { Dispatch(req, res, &reader); });
  http_->Options(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Dispatch(req, res, nullptr);
  });
  http_->Put(".*",
             httplib::Server::Handler([this](const httplib::Request& req, httplib::Response& res) {
               Dispatch(req, res, nullptr);
             }));
  http_->Patch(
      ".*", httplib::Server::Handler([this](const httplib::Request& req, httplib::Response& res) {
        Dispatch(req, res, nullptr);
      }));
  http_->Delete(
      ".*", httplib::Server::Handler([this](const httplib::Request& req, httplib::Response& res) {
        Dispatch(req, res, nullptr);
      }));

  http_->set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty() && !res.content_provider_)
          Refuse(res, res.status, StatusMessage(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  // A reply after which the connection is closed says only that.
  http_->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.get_header_value("Connection") == "close") res.headers.erase("Keep-Alive");
  });
  http_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Refuse(res, 500, "the server failed on this request");
      });
}

uint64_t WorkbenchServer::DeclaredBody(const httplib::Request& req) {
  // A chunked body declares no length: there is one, and the call's limit
  // is kept as it is read.
  if (req.has_header("Transfer-Encoding")) return 1;
  return req.get_header_value<uint64_t>("Content-Length");
}

uint64_t WorkbenchServer::BodyLimit(const httplib::Request& req) const {
  if (req.method != "POST") return 0;
  if (req.path == "/api/group" || req.path == "/api/explain" || req.path == "/api/request-from-csv")
    return settings_.maxRequestBytes;
  if (req.path == "/api/batch" && batch_ != nullptr) return batch_->settings().maxUploadBytes;
  if (req.path == "/api/batch/options" && batch_ != nullptr) return settings_.maxRequestBytes;
  return 0;
}

bool WorkbenchServer::IsCallWithoutBody(const httplib::Request& req) {
  const bool get = req.method == "GET" || req.method == "HEAD";
  if (!IsApiPath(req.path)) return get;
  if (req.path == "/api/schema" || req.path == "/api/info") return get;
  if (req.path.compare(0, 11, "/api/batch/") == 0) return get || req.method == "DELETE";
  return false;
}

bool WorkbenchServer::ReadBody(httplib::Response& res, const httplib::ContentReader& reader,
                               std::string* body) {
  // A declared length above the limit was refused before routing.
  const size_t limit = settings_.maxRequestBytes;
  bool tooLarge = false;
  const bool read = reader([&](const char* data, size_t length) {
    if (body->size() + length > limit) {
      tooLarge = true;
      return false;
    }
    body->append(data, length);
    return true;
  });
  if (tooLarge || !read) {
    Refuse(res, tooLarge ? 413 : 400,
           tooLarge ? "the body is larger than the server accepts" : "the body could not be read");
    ReplyAndClose(res);
    return false;
  }
  return true;
}

void WorkbenchServer::Dispatch(const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader* reader) {
  const bool get = req.method == "GET" || req.method == "HEAD";
  const bool post = req.method == "POST";
  if (!IsApiPath(req.path)) {
    const EmbeddedAsset* asset = FindEmbeddedAsset(req.path);
    if (asset == nullptr) return Refuse(res, 404, "there is no page at " + req.path);
    if (!get) {
      res.set_header("Allow", "GET, HEAD");
      return Refuse(res, 405, "pages are only read, with GET");
    }
    res.set_content(asset->bytes.data(), asset->bytes.size(),
                    std::string(asset->contentType).c_str());
    return;
  }
  if (req.path == "/api/batch" || req.path.compare(0, 11, "/api/batch/") == 0)
    return Batch(req, res, reader);
  struct Route {
    const char* path;
    bool takesBody;  // POST with a JSON body; GET otherwise
  };
  static const Route kRoutes[] = {{"/api/schema", false},
                                  {"/api/info", false},
                                  {"/api/group", true},
                                  {"/api/explain", true},
                                  {"/api/request-from-csv", true}};
  const Route* route = nullptr;
  for (const Route& r : kRoutes) {
    if (req.path == r.path) route = &r;
  }
  if (route == nullptr) {
    return Refuse(res, 404,
                  "no API call " + req.path +
                      " (there are GET /api/schema, GET /api/info, POST /api/group, "
                      "POST /api/explain, POST /api/batch)");
  }
  if (route->takesBody ? !post : !get) {
    res.set_header("Allow", route->takesBody ? "POST" : "GET, HEAD");
    return Refuse(res, 405,
                  std::string(req.path) + " takes " + (route->takesBody ? "POST" : "GET"));
  }
  if (req.path == "/api/schema") return Reply(res, api_.Schema());
  if (req.path == "/api/info") return Reply(res, api_.Info());
  if (!IsJsonType(req.get_header_value("Content-Type"))) {
    return Refuse(res, 415, "send the request as JSON, with 'Content-Type: application/json'");
  }
  std::string body;
  if (!ReadBody(res, *reader, &body)) return;
  if (req.path == "/api/group") return Reply(res, api_.Group(body));
  if (req.path == "/api/request-from-csv") return Reply(res, api_.RequestFromCsv(body));
  ExplainOptions options;
  if (req.has_param("service-line")) options.serviceLine = req.get_param_value("service-line");
  if (req.has_param("only-key")) options.onlyKey = req.get_param_value("only-key");
  const bool asText = req.get_param_value("format") == "text";
  ApiReply reply = api_.Explain(body, options, asText);
  if (reply.body.size() < kLargeReply) return Reply(res, reply);
  // A large explanation is handed back to the system once written, rather
  // than kept by the allocator for whichever thread asks next.
  res.status = reply.status;
  auto text = std::make_shared<std::string>(std::move(reply.body));
  res.set_content_provider(
      text->size(), reply.contentType.c_str(),
      // Borrowed: the releaser below holds the text until the write is done.
      [data = text->data()](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(data + offset, length);
      },
      [text](bool) mutable {
        text.reset();
        malloc_trim(0);
      });
}

void WorkbenchServer::Batch(const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader* reader) {
  if (batch_ == nullptr) return Refuse(res, 404, "this server runs no batches");
  if (req.path == "/api/batch") {
    if (req.method != "POST") {
      res.set_header("Allow", "POST");
      return Refuse(res, 405, "/api/batch takes POST: the file to group as the body");
    }
    const std::string format = req.get_param_value("format");
    const std::string mode = req.get_param_value("mode");
    if (format != "csv" && format != "jsonl") {
      return Refuse(res, 400, "say what the file holds: ?format=csv or ?format=jsonl");
    }
    // Found now, not once the file is stored.
    if (format == "csv" && !mode.empty() && !api_.HasMode(mode)) {
      Refuse(res, 400, "?mode= names a mode of the plug-in (its modes: " + api_.ModeNames() + ")");
      return DropBody(req, *reader, res);
    }
    // The file is the body as it is: a form (multipart) would store the
    // form's framing with it.
    if (req.is_multipart_form_data()) {
      Refuse(res, 415, "send the file itself as the body, not as a form (multipart/form-data)");
      return DropBody(req, *reader, res);
    }
    const uint64_t limit = batch_->settings().maxUploadBytes;
    std::string id, error;
    int fd = -1, status = 0;
    const BatchUpload upload{format, mode, req.get_param_value("name"),
                             req.get_param_value("options")};
    if (!batch_->Begin(upload, req.remote_addr, &id, &fd, &status, &error)) {
      Refuse(res, status, error);
      return DropBody(req, *reader, res);
    }
    // Streamed to the run's folder as it comes, never held whole.
    uint64_t written = 0;
    bool tooLarge = false, failed = false;
    auto touched = std::chrono::steady_clock::now();
    bool read = false;
    // Whatever the reader does (it throws on bodies it cannot frame), the
    // run and its file go when the upload does not complete.
    try {
      read = (*reader)([&](const char* data, size_t length) {
        written += length;
        // An upload that goes on keeps its run, however long it takes.
        if (std::chrono::steady_clock::now() - touched > std::chrono::seconds(1)) {
          touched = std::chrono::steady_clock::now();
          batch_->Touch(id);
        }
        if (written > limit) {
          tooLarge = true;
          return false;
        }
        while (length > 0) {
          const ssize_t n = write(fd, data, length);
          if (n <= 0) {
            failed = true;
            return false;
          }
          data += n;
          length -= static_cast<size_t>(n);
        }
        return true;
      });
    } catch (...) {
      read = false;
    }
    const bool closed = close(fd) == 0;
    if (tooLarge || failed || !read || !closed) {
      batch_->Discard(id);
      if (tooLarge) {
        Refuse(res, 413, "the file is larger than the server accepts");
      } else {
        Refuse(res, failed || !closed ? 507 : 400,
               failed || !closed ? "the upload could not be stored" : "the upload was cut short");
      }
      return ReplyAndClose(res);
    }
    if (const Status started = batch_->Start(id); !started.ok()) {
      batch_->Discard(id);
      return Refuse(res, 500, started.message());
    }
    res.status = 202;
    res.set_content("{\"Id\":\"" + id + "\"}", "application/json");
    return;
  }
  if (req.path == "/api/batch/options") {
    if (req.method != "POST") {
      res.set_header("Allow", "POST");
      return Refuse(res, 405, "/api/batch/options takes POST: the options as JSON");
    }
    if (!IsJsonType(req.get_header_value("Content-Type"))) {
      Refuse(res, 415, "send the options as JSON, with 'Content-Type: application/json'");
      return DropBody(req, *reader, res);
    }
    std::string body, id, error;
    if (!ReadBody(res, *reader, &body)) return;
    int status = 0;
    if (!batch_->AddOptions(body, req.remote_addr, &id, &status, &error))
      return Refuse(res, status, error);
    res.set_content("{\"Options\":\"" + id + "\"}", "application/json");
    return;
  }
  // /api/batch/ID, /api/batch/ID/output, /api/batch/ID/report
  const std::string rest = req.path.substr(11);
  const size_t slash = rest.find('/');
  const std::string id = rest.substr(0, slash);
  const std::string which = slash == std::string::npos ? "" : rest.substr(slash + 1);
  if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos ||
      (!which.empty() && which != "output" && which != "report")) {
    return Refuse(res, 404, "no such batch run");
  }
  if (which.empty() && req.method == "DELETE") {
    if (!batch_->Discard(id)) return Refuse(res, 404, "no such batch run");
    res.set_content("{\"Discarded\":true}", "application/json");
    return;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", which.empty() ? "GET, DELETE" : "GET");
    return Refuse(res, 405, "batch runs are read with GET (and discarded with DELETE)");
  }
  if (which.empty()) {
    std::string json;
    if (!batch_->StateJson(id, &json)) return Refuse(res, 404, batch_->MissingMessage(id));
    res.set_content(json, "application/json");
    return;
  }
  std::string path, name, contentType;
  if (!batch_->File(id, which, &path, &name, &contentType)) {
    return Refuse(res, 404, "the run has no " + which + " (yet, or any more)");
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    if (fd >= 0) close(fd);
    return Refuse(res, 404, "the run has no " + which + " any more");
  }
  const bool inlineReport = which == "report" && req.get_param_value("inline") == "1";
  if (inlineReport) {
    // The report is a page of its own: its style and script are inline.
    res.headers.erase("Content-Security-Policy");
    res.set_header(
        "Content-Security-Policy",
        "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:");
  } else {
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  }
  res.set_content_provider(
      static_cast<size_t>(info.st_size), contentType,
      [fd](size_t offset, size_t length, httplib::DataSink& sink) {
        char chunk[1 << 16];
        const ssize_t n =
            pread(fd, chunk, std::min(length, sizeof chunk), static_cast<off_t>(offset));
        if (n <= 0) return false;
        return sink.write(chunk, static_cast<size_t>(n));
      },
      // A download deletes nothing (see BatchRuns::SweepLocked): the run
      // stays until discarded or left alone for a while.
      [this, fd, id](bool) {
        close(fd);
        batch_->Touch(id);
      });
}

bool WorkbenchServer::Run() { return http_->listen_after_bind(); }

void WorkbenchServer::Stop() { http_->stop(); }

}  // namespace zeb
