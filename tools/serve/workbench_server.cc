#include "tools/serve/workbench_server.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/platform.h"
#include "tools/serve/embedded_assets.h"

namespace zeb {
namespace {

// A reply at least this large has its memory given back once written.
constexpr size_t kLargeReply = size_t{4} << 20;

// Every reply carries these: the pages load nothing from elsewhere and are
// never framed, sniffed or kept.
HttpReply Dressed(HttpReply reply) {
  reply.headers.insert(
      reply.headers.begin(),
      {{"Content-Security-Policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
        "img-src 'self' data: blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
       {"X-Content-Type-Options", "nosniff"},
       {"X-Frame-Options", "DENY"},
       {"Referrer-Policy", "no-referrer"},
       {"Cache-Control", "no-store"}});
  return reply;
}

HttpReply Reply(const ApiReply& api) {
  HttpReply reply;
  reply.status = api.status;
  reply.contentType = api.contentType;
  reply.body = api.body;
  return Dressed(std::move(reply));
}

HttpReply Reply(int status, std::string contentType, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = std::move(contentType);
  reply.body = std::move(body);
  return Dressed(std::move(reply));
}

HttpReply Refuse(int status, std::string_view message) {
  return Reply(ErrorReply(status, message));
}

HttpReply WithHeader(HttpReply reply, std::string name, std::string value) {
  reply.SetHeader(std::move(name), std::move(value));
  return reply;
}

// A reply to a request whose body is not wanted: a small body is read and
// dropped first, so that the client (a browser's form, curl -F) reads the
// refusal rather than a connection reset while it writes; a larger one is
// left unread and the connection closed.
HttpAdmission RefusedWithBody(HttpReply reply) {
  HttpAdmission admission;
  admission.reply = std::move(reply);
  admission.dropBody = true;
  return admission;
}

// A media type of "application/json", in any case, with or without
// parameters ("; charset=utf-8").
bool IsJsonType(std::string type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/json";
}

bool IsMultipartForm(std::string type) {
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type.compare(0, 19, "multipart/form-data") == 0;
}

bool IsApiPath(const std::string& path) {
  return path.compare(0, 5, "/api/") == 0 || path == "/api";
}

// The API calls other than the batch calls.
struct Route {
  const char* path;
  bool takesBody;  // POST with a JSON body; GET otherwise
};
constexpr Route kRoutes[] = {{"/api/schema", false},
                             {"/api/info", false},
                             {"/api/group", true},
                             {"/api/explain", true},
                             {"/api/request-from-csv", true}};

bool TakesJsonBody(const std::string& path) {
  return std::any_of(std::begin(kRoutes), std::end(kRoutes),
                     [&path](const Route& r) { return r.takesBody && path == r.path; });
}

// An upload written to its run's folder as it comes, never held whole.
// The run and its file go when the upload does not complete (or the
// server stops during it).
class UploadSink : public HttpBodySink {
 public:
  UploadSink(BatchRuns& batch, std::string id, int fd)
      : batch_(batch), id_(std::move(id)), fd_(fd), touched_(std::chrono::steady_clock::now()) {}
  ~UploadSink() override {
    if (fd_ >= 0) {
      close(fd_);
      batch_.Discard(id_);
    }
  }

  bool Write(const char* data, size_t length) override {
    // An upload that goes on keeps its run, however long it takes.
    if (std::chrono::steady_clock::now() - touched_ > std::chrono::seconds(1)) {
      touched_ = std::chrono::steady_clock::now();
      batch_.Touch(id_);
    }
    return platform::WriteAll(fd_, data, length);
  }

  HttpReply Finish(HttpBodyEnd end) override {
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (end != HttpBodyEnd::kComplete || !closed) {
      batch_.Discard(id_);
      if (end == HttpBodyEnd::kTooLarge)
        return Refuse(413, "the file is larger than the server accepts");
      const bool failed = end == HttpBodyEnd::kWriteFailed || !closed;
      return Refuse(failed ? 507 : 400,
                    failed ? "the upload could not be stored" : "the upload was cut short");
    }
    if (const Status started = batch_.Start(id_); !started.ok()) {
      batch_.Discard(id_);
      return Refuse(500, started.message());
    }
    return Reply(202, "application/json", "{\"Id\":\"" + id_ + "\"}");
  }

 private:
  BatchRuns& batch_;
  std::string id_;
  int fd_;
  std::chrono::steady_clock::time_point touched_;
};

// A run's file, read as it is sent.
class RunFile : public HttpBodySource {
 public:
  RunFile(BatchRuns& batch, std::string id, int fd, uint64_t size)
      : batch_(batch), id_(std::move(id)), fd_(fd), size_(size) {}
  ~RunFile() override { close(fd_); }
  uint64_t size() const override { return size_; }
  size_t Read(uint64_t offset, char* data, size_t length) override {
    const long long n = platform::ReadAt(fd_, data, length, offset);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  // A download deletes nothing (see BatchRuns::SweepLocked): the run stays
  // until discarded or left alone for a while.
  void Done(bool) override { batch_.Touch(id_); }

 private:
  BatchRuns& batch_;
  std::string id_;
  int fd_;
  uint64_t size_;
};

}  // namespace

WorkbenchServer::WorkbenchServer(const WorkbenchApi& api, BatchRuns* batch, ServeSettings settings)
    : api_(api), batch_(batch), settings_(std::move(settings)) {}

WorkbenchServer::~WorkbenchServer() = default;

Status WorkbenchServer::Bind() {
  HttpHandler& handler = *this;
  http_ = std::make_unique<HttpServer>(handler, settings_.threads == 0 ? 1 : settings_.threads,
                                       settings_.limits);
  if (Status listening = http_->Listen(settings_.address.text, settings_.port); !listening.ok())
    return listening;
  port_ = http_->port();
  policy_.emplace(settings_.address, port_, settings_.token);
  return Status();
}

HttpReply WorkbenchServer::Refusal(int status, std::string_view message) const {
  return Refuse(status, message);
}

HttpAdmission WorkbenchServer::Admit(const HttpRequest& req) {
  HttpAdmission admission;
  // The body is not read yet: one a call does not take, or one larger
  // than it takes, is refused now (whoever sends it, token or not), and
  // the connection closed, rather than read first.
  if (const uint64_t declared = req.DeclaredBody(); declared > 0) {
    const uint64_t limit = BodyLimit(req);
    if (limit == 0 || declared > limit) {
      if (limit == 0 && IsCallWithoutBody(req)) {
        admission.reply = Refuse(413, "this call takes no body");
      } else if (limit == 0) {
        admission.reply = Dispatch(req, "");  // the wrong method or path: its usual answer
      } else {
        admission.reply = Refuse(413, "the body is larger than the server accepts (" +
                                          std::to_string(limit) + " bytes)");
      }
      admission.reply->close = true;
      return admission;
    }
  }
  const AccessPolicy& policy = *policy_;
  if (req.HeaderCount("Host") != 1 ||
      policy.CheckHost(req.Header("Host")) != AccessVerdict::kAllowed) {
    admission.reply =
        Refuse(403, "the Host header does not name this server: open " + policy.BaseUrl());
    return admission;
  }
  if (!IsApiPath(req.path)) return admission;
  if (policy.CheckOrigin(req.Header("Origin")) != AccessVerdict::kAllowed) {
    admission.reply = Refuse(403, "requests from pages of other sites are refused");
    return admission;
  }
  switch (policy.CheckToken(req.Header("Authorization"))) {
    case AccessVerdict::kAllowed:
      break;
    case AccessVerdict::kNoToken:
      admission.reply = WithHeader(
          Refuse(401, "this server needs its access token: send 'Authorization: Bearer TOKEN'"),
          "WWW-Authenticate", "Bearer");
      return admission;
    default:
      admission.reply =
          WithHeader(Refuse(401, "the access token is wrong"), "WWW-Authenticate", "Bearer");
      return admission;
  }
  if (req.method == "POST" && req.path == "/api/batch" && batch_ != nullptr)
    return AdmitUpload(req);
  if (req.method == "POST" && TakesJsonBody(req.path) && !IsJsonType(req.Header("Content-Type"))) {
    return RefusedWithBody(
        Refuse(415, "send the request as JSON, with 'Content-Type: application/json'"));
  }
  if (req.method == "POST" && req.path == "/api/batch/options" && batch_ != nullptr &&
      !IsJsonType(req.Header("Content-Type"))) {
    return RefusedWithBody(
        Refuse(415, "send the options as JSON, with 'Content-Type: application/json'"));
  }
  admission.bodyLimit = BodyLimit(req);
  return admission;
}

uint64_t WorkbenchServer::BodyLimit(const HttpRequest& req) const {
  if (req.method != "POST") return 0;
  if (TakesJsonBody(req.path)) return settings_.maxRequestBytes;
  if (req.path == "/api/batch" && batch_ != nullptr) return batch_->settings().maxUploadBytes;
  if (req.path == "/api/batch/options" && batch_ != nullptr) return settings_.maxRequestBytes;
  return 0;
}

bool WorkbenchServer::IsCallWithoutBody(const HttpRequest& req) {
  const bool get = req.method == "GET" || req.method == "HEAD";
  if (!IsApiPath(req.path)) return get;
  if (req.path == "/api/schema" || req.path == "/api/info") return get;
  if (req.path.compare(0, 11, "/api/batch/") == 0) return get || req.method == "DELETE";
  return false;
}

HttpReply WorkbenchServer::Dispatch(const HttpRequest& req, const std::string& body) {
  const bool get = req.method == "GET" || req.method == "HEAD";
  const bool post = req.method == "POST";
  if (!IsApiPath(req.path)) {
    const EmbeddedAsset* asset = FindEmbeddedAsset(req.path);
    if (asset == nullptr) return Refuse(404, "there is no page at " + req.path);
    if (!get) {
      return WithHeader(Refuse(405, "pages are only read, with GET"), "Allow", "GET, HEAD");
    }
    return Reply(200, std::string(asset->contentType),
                 std::string(asset->bytes.data(), asset->bytes.size()));
  }
  if (req.path == "/api/batch" || req.path.compare(0, 11, "/api/batch/") == 0)
    return Batch(req, body);
  const Route* route = nullptr;
  for (const Route& r : kRoutes) {
    if (req.path == r.path) route = &r;
  }
  if (route == nullptr) {
    return Refuse(404, "no API call " + req.path +
                           " (there are GET /api/schema, GET /api/info, POST /api/group, "
                           "POST /api/explain, POST /api/batch)");
  }
  if (route->takesBody ? !post : !get) {
    return WithHeader(
        Refuse(405, std::string(req.path) + " takes " + (route->takesBody ? "POST" : "GET")),
        "Allow", route->takesBody ? "POST" : "GET, HEAD");
  }
  if (req.path == "/api/schema") return Reply(api_.Schema());
  if (req.path == "/api/info") return Reply(api_.Info());
  // The Content-Type was checked before the body was read.
  if (req.path == "/api/group") return Reply(api_.Group(body));
  if (req.path == "/api/request-from-csv") return Reply(api_.RequestFromCsv(body));
  ExplainOptions options;
  if (req.HasParam("service-line")) options.serviceLine = req.Param("service-line");
  if (req.HasParam("only-key")) options.onlyKey = req.Param("only-key");
  const bool asText = req.Param("format") == "text";
  ApiReply explained = api_.Explain(body, options, asText);
  const bool large = explained.body.size() >= kLargeReply;
  HttpReply reply;
  reply.status = explained.status;
  reply.contentType = std::move(explained.contentType);
  reply.body = std::move(explained.body);
  // A large explanation is handed back to the system once written, rather
  // than kept by the allocator for whichever thread asks next.
  reply.releaseMemory = large;
  return Dressed(std::move(reply));
}

HttpAdmission WorkbenchServer::AdmitUpload(const HttpRequest& req) {
  const std::string format = req.Param("format");
  const std::string mode = req.Param("mode");
  if (format != "csv" && format != "jsonl") {
    return RefusedWithBody(Refuse(400, "say what the file holds: ?format=csv or ?format=jsonl"));
  }
  // Found now, not once the file is stored.
  if (format == "csv" && !mode.empty() && !api_.HasMode(mode)) {
    return RefusedWithBody(
        Refuse(400, "?mode= names a mode of the plug-in (its modes: " + api_.ModeNames() + ")"));
  }
  // The file is the body as it is: a form (multipart) would store the
  // form's framing with it.
  if (IsMultipartForm(req.Header("Content-Type"))) {
    return RefusedWithBody(
        Refuse(415, "send the file itself as the body, not as a form (multipart/form-data)"));
  }
  std::string id, error;
  int fd = -1, status = 0;
  const BatchUpload upload{format, mode, req.Param("name"), req.Param("options")};
  if (!batch_->Begin(upload, req.remoteAddress, &id, &fd, &status, &error)) {
    return RefusedWithBody(Refuse(status, error));
  }
  HttpAdmission admission;
  admission.bodyLimit = batch_->settings().maxUploadBytes;
  admission.sink = std::make_unique<UploadSink>(*batch_, id, fd);
  return admission;
}

HttpReply WorkbenchServer::Batch(const HttpRequest& req, const std::string& body) {
  if (batch_ == nullptr) return Refuse(404, "this server runs no batches");
  if (req.path == "/api/batch") {
    // A POST is an upload, taken as its body comes (AdmitUpload).
    return WithHeader(Refuse(405, "/api/batch takes POST: the file to group as the body"), "Allow",
                      "POST");
  }
  if (req.path == "/api/batch/options") {
    if (req.method != "POST") {
      return WithHeader(Refuse(405, "/api/batch/options takes POST: the options as JSON"), "Allow",
                        "POST");
    }
    // The Content-Type was checked before the body was read.
    std::string id, error;
    int status = 0;
    if (!batch_->AddOptions(body, req.remoteAddress, &id, &status, &error))
      return Refuse(status, error);
    return Reply(200, "application/json", "{\"Options\":\"" + id + "\"}");
  }
  // /api/batch/ID, /api/batch/ID/output, /api/batch/ID/report
  const std::string rest = req.path.substr(11);
  const size_t slash = rest.find('/');
  const std::string id = rest.substr(0, slash);
  const std::string which = slash == std::string::npos ? "" : rest.substr(slash + 1);
  if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos ||
      (!which.empty() && which != "output" && which != "report")) {
    return Refuse(404, "no such batch run");
  }
  if (which.empty() && req.method == "DELETE") {
    if (!batch_->Discard(id)) return Refuse(404, "no such batch run");
    return Reply(200, "application/json", "{\"Discarded\":true}");
  }
  if (req.method != "GET" && req.method != "HEAD") {
    return WithHeader(Refuse(405, "batch runs are read with GET (and discarded with DELETE)"),
                      "Allow", which.empty() ? "GET, DELETE" : "GET");
  }
  if (which.empty()) {
    std::string json;
    if (!batch_->StateJson(id, &json)) return Refuse(404, batch_->MissingMessage(id));
    return Reply(200, "application/json", std::move(json));
  }
  std::string path, name, contentType;
  if (!batch_->File(id, which, &path, &name, &contentType)) {
    return Refuse(404, "the run has no " + which + " (yet, or any more)");
  }
  const int fd = platform::OpenForReading(path);
  const long long size = fd < 0 ? -1 : platform::SizeOfOpenFile(fd);
  if (size < 0) {
    if (fd >= 0) close(fd);
    return Refuse(404, "the run has no " + which + " any more");
  }
  HttpReply reply = Reply(200, contentType, "");
  reply.source = std::make_shared<RunFile>(*batch_, id, fd, static_cast<uint64_t>(size));
  if (which == "report" && req.Param("inline") == "1") {
    // The report is a page of its own: its style and script are inline.
    reply.SetHeader(
        "Content-Security-Policy",
        "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:");
  } else {
    reply.SetHeader("Content-Disposition", "attachment; filename=\"" + name + "\"");
  }
  return reply;
}

bool WorkbenchServer::Run() { return http_->Run(); }

void WorkbenchServer::Stop() {
  if (http_) http_->Stop();
}

}  // namespace zeb
