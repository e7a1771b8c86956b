// The workbench's HTTP transport: an event loop on a few I/O threads
// accepts connections, reads request headers and bodies and writes replies,
// all without waiting, and a fixed pool of threads runs only the requests'
// work. So a connection that is idle, slow or kept alive holds no pool
// thread. Every connection has a total deadline for its header block, a
// minimum rate for its body and a bound on its header block (431); past a
// bound on open connections new ones get 503 at once. What a request means
// (routes, access, the replies' bodies) is the handler's: the transport
// knows HTTP only. Built on Boost.Beast over Boost.Asio.
#ifndef ZEB_TOOLS_SERVE_HTTP_SERVER_H_
#define ZEB_TOOLS_SERVE_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace zeb {

struct HttpLimits {
  // Open connections; past it a new one is answered 503 and closed.
  size_t maxConnections = 512;
  // From a connection's opening (or a kept connection's next byte) to the
  // end of its request's header block.
  std::chrono::milliseconds headerDeadline{10000};
  // A kept connection waits this long for its next request.
  std::chrono::milliseconds idleTimeout{5000};
  // A body must come at least this fast, on average, after the grace
  // period, and never stall longer than bodyStall.
  uint64_t minBodyBytesPerSecond = 1024;
  std::chrono::milliseconds bodyGrace{10000};
  std::chrono::milliseconds bodyStall{30000};
  // A reply's write that makes no progress this long ends the connection.
  std::chrono::milliseconds writeStall{30000};
  size_t maxHeaderBytes = 32 << 10;  // request line and header lines
  size_t maxTargetBytes = 8192;      // the request line's address (414)
  size_t maxRequestsPerConnection = 100;
};

// One request as its headers give it.
struct HttpRequest {
  std::string method;                                        // as sent ("GET")
  std::string target;                                        // as sent ("/api/explain?format=text")
  std::string path;                                          // the target's path, percent-decoded
  std::vector<std::pair<std::string, std::string>> params;   // the query, decoded
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string remoteAddress;                                 // the client's address
  bool chunked = false;                                      // the body is sent in chunks
  uint64_t contentLength = 0;

  // The first value of a header (names in any case); empty when absent.
  std::string Header(std::string_view name) const;
  size_t HeaderCount(std::string_view name) const;
  bool HasHeader(std::string_view name) const { return HeaderCount(name) > 0; }
  // The first value of a query parameter; empty when absent.
  std::string Param(std::string_view name) const;
  bool HasParam(std::string_view name) const;
  // The length of the body the headers declare (1 for a chunked one).
  uint64_t DeclaredBody() const { return chunked ? 1 : contentLength; }
};

// A reply body read as it is sent (a file to download).
class HttpBodySource {
 public:
  virtual ~HttpBodySource() = default;
  virtual uint64_t size() const = 0;
  // Up to length bytes from offset into data; the bytes read, 0 when it
  // cannot (the reply is then cut and the connection closed).
  virtual size_t Read(uint64_t offset, char* data, size_t length) = 0;
  // The reply's write ended: whole, when every byte of the source was sent.
  virtual void Done(bool /*whole*/) {}
};

struct HttpReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::shared_ptr<HttpBodySource> source;  // when set, the body instead of body
  // Besides Content-Type, Content-Length and Connection.
  std::vector<std::pair<std::string, std::string>> headers;
  bool close = false;  // the connection is closed once the reply is written
  // The reply is large: the memory it took is handed back to the system
  // once it is written.
  bool releaseMemory = false;

  void SetHeader(std::string name, std::string value);
  bool HasHeader(std::string_view name) const;
};

// How a request's body ended.
enum class HttpBodyEnd { kComplete, kTooLarge, kCut, kWriteFailed };

// A body streamed elsewhere as it comes (an upload to a file), never held.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // On an I/O thread, for each part of the body: false when it cannot be
  // taken (the reading stops).
  virtual bool Write(const char* data, size_t length) = 0;
  // On the pool once the body has ended: the reply.
  virtual HttpReply Finish(HttpBodyEnd end) = 0;
};

// What becomes of a request once its headers are read.
struct HttpAdmission {
  // Answered at once. Its body, if it has one, is not read (the
  // connection is closed), unless dropBody: then a small one is read and
  // dropped first, so that a client still writing reads the reply rather
  // than a reset connection.
  std::optional<HttpReply> reply;
  bool dropBody = false;
  // Otherwise the body is read up to this many bytes (413 past it) ...
  uint64_t bodyLimit = 0;
  // ... into this, or, when null, whole for the handler's Serve.
  std::unique_ptr<HttpBodySink> sink;
};

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // On an I/O thread, once the headers are read and before the body: must
  // be quick (no grouping, no waiting).
  virtual HttpAdmission Admit(const HttpRequest& request) = 0;
  // On the pool: the reply to an admitted request, its body read whole.
  virtual HttpReply Serve(const HttpRequest& request, std::string body) = 0;
  // The reply for a refusal the transport makes itself (a request that is
  // not HTTP, too long a header block, too many connections, a body too
  // large or cut short); message says why.
  virtual HttpReply Refusal(int status, std::string_view message) const = 0;
};

class HttpServer {
 public:
  // handler is borrowed for the life of the server; workers (at least 1)
  // run its Serve and the sinks' Finish.
  HttpServer(HttpHandler& handler, size_t workers, HttpLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on the numeric address and port (0: any free port); an error
  // (unopenable) when it cannot.
  Status Listen(const std::string& address, int port);
  int port() const;

  // Serves until Stop (from any thread, or before Run); false when serving
  // could not go on.
  bool Run();
  void Stop();

  // Open connections now (those being refused not counted).
  size_t openConnections() const;

  struct State;  // the implementation's

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zeb

#endif  // ZEB_TOOLS_SERVE_HTTP_SERVER_H_
