/*
 * Serves HTTP with two event loops for the sockets and a thread pool for the handler's Serve and
 * Finish. State::Accept deals connections to the loops in turn; a Session reads a header, asks
 * Admit what to do, takes or drops the body, posts the work to the pool and writes the reply once
 * back on its loop, then starts again while the connection is kept. Past the connection bound,
 * Refused sends a ready 503 instead. Listen comes before Run, which blocks until Stop. The handler
 * must outlive the server and take calls from several threads at once.
 */
#include "tools/serve/http_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>

#include "platform/platform.h"

namespace zeb {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The I/O threads, each with an event loop of its own (no locking between
// them): reading and writing take little time of their own.
constexpr size_t kIoThreads = 2;
constexpr int kListenBacklog = 1024;
// The most of a refused body read and dropped rather than left unread.
constexpr uint64_t kDropBound = uint64_t{1} << 20;
// After a reply that closes the connection, what the client still sends is
// read and dropped for this long (at most kDropBound), so that its reading
// of the reply is not cut by a reset.
constexpr std::chrono::milliseconds kLinger{1000};
constexpr size_t kChunk = 64 << 10;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for the negative values a plain char can have.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded (and '+' as a space in a query); a '%' not followed by two
// hex digits is kept as it is.
std::string Decode(std::string_view text, bool query) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      // A decoded character is not looked at again: "%2541" gives "%41", and "%2B" in a query
      // gives a plus, not a space.
      i += 2;
    } else if (query && text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void ParseTarget(std::string_view target, HttpRequest* request) {
  const size_t question = target.find('?');
  request->path = Decode(target.substr(0, question), false);
  if (question == std::string_view::npos) return;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    // The query is split before it is decoded, so "a=x%26y" stays one parameter with the value
    // "x&y". A piece without an equals sign gets an empty value, and "a=b=c" is split at the first
    // one, into "a" and "b=c".
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    request->params.emplace_back(
        Decode(pair.substr(0, eq), true),
        eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1), true));
  }
}

// "bytes=FIRST-LAST", "bytes=FIRST-" or "bytes=-SUFFIX" within size: the
// first byte and the count; nullopt for any other form (several ranges
// among them: the whole body is sent then).
std::optional<std::pair<uint64_t, uint64_t>> OneRange(std::string_view range, uint64_t size,
                                                      bool* unsatisfiable) {
  *unsatisfiable = false;
  if (range.compare(0, 6, "bytes=") != 0) return std::nullopt;
  range.remove_prefix(6);
  const size_t dash = range.find('-');
  if (dash == std::string_view::npos || range.find(',') != std::string_view::npos)
    return std::nullopt;
  const auto number = [](std::string_view digits, uint64_t* value) {
    // Eighteen digits stay below 10^18, well inside uint64_t, so the sum cannot overflow. A longer
    // number counts as malformed.
    if (digits.empty() || digits.size() > 18) return false;
    *value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      *value = *value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
  };
  uint64_t first = 0, last = 0;
  const std::string_view from = range.substr(0, dash), to = range.substr(dash + 1);
  if (from.empty()) {
    if (!number(to, &last) || last == 0) return std::nullopt;
    // A suffix longer than the file means all of it: "bytes=-500" of 200 bytes gives first byte 0
    // and count 200.
    last = std::min(last, size);
    if (size == 0) return *unsatisfiable = true, std::nullopt;
    return std::make_pair(size - last, last);
  }
  if (!number(from, &first)) return std::nullopt;
  if (to.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else if (!number(to, &last) || last < first) {
    return std::nullopt;
  }
  // Of 500 bytes, "bytes=100-" gives 100 and 400, "bytes=450-999" is cut to 450 and 50, and
  // "bytes=500-" starts past the end and is unsatisfiable. An empty file stops here too, so size -
  // 1 below cannot wrap.
  if (first >= size) return *unsatisfiable = true, std::nullopt;
  last = std::min(last, size - 1);
  return std::make_pair(first, last - first + 1);
}

}  // namespace

// The first match counts. An absent header and an empty one both give an empty string; HeaderCount
// tells them apart and shows repeats.
std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return std::string();
}

size_t HttpRequest::HeaderCount(std::string_view name) const {
  return static_cast<size_t>(std::count_if(
      headers.begin(), headers.end(), [name](const auto& h) { return SameName(h.first, name); }));
}

// Parameter names must match exactly, unlike header names, and the first of several wins. HasParam
// tells an empty value from an absent one.
std::string HttpRequest::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return std::string();
}

bool HttpRequest::HasParam(std::string_view name) const {
  return std::any_of(params.begin(), params.end(),
                     [name](const auto& p) { return p.first == name; });
}

// Replaces the first header of that name, whose spelling it keeps, so that setting one twice does
// not send it twice.
void HttpReply::SetHeader(std::string name, std::string value) {
  for (auto& header : headers) {
    if (SameName(header.first, name)) {
      header.second = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

bool HttpReply::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& h) { return SameName(h.first, name); });
}

namespace {

std::vector<std::unique_ptr<net::io_context>> MakeLoops(size_t count) {
  std::vector<std::unique_ptr<net::io_context>> loops;
  // The hint of 1 tells Asio that one thread runs the loop; others may still post to it, as the
  // pool and the accepting loop do. A context cannot be moved, hence the pointers.
  for (size_t i = 0; i < count; ++i) loops.push_back(std::make_unique<net::io_context>(1));
  return loops;
}

}  // namespace

// What all connections share. Members are built in the order they are declared and destroyed in
// reverse: io and acceptor need loops, and sessions that die with the loops still count themselves
// out of open, so the counters are declared before them.
struct HttpServer::State {
  State(HttpHandler& h, size_t workers, HttpLimits l)
      : handler(h),
        limits(l),
        pool(std::max<size_t>(workers, 1)),
        loops(MakeLoops(kIoThreads)),
        io(*loops.front()),
        acceptor(io) {
    for (auto& loop : loops) {
      // Without this guard a loop that has no connection yet would run out of work, and its thread
      // would return from run().
      busy.emplace_back(loop->get_executor());
      // A timer makes the loop's own descriptors now (its poller), so that
      // the server holds all of them from its start.
      timers.emplace_back(*loop);
    }
  }

  HttpHandler& handler;
  const HttpLimits limits;
  std::atomic<size_t> open{0};      // sessions
  std::atomic<size_t> refusing{0};  // connections being answered 503
  std::atomic<bool> stopping{false};
  std::string overloaded;  // the 503 reply, whole
  net::thread_pool pool;
  // After pool: destroyed first, with the sessions they hold. Each loop is
  // run by one I/O thread; a connection stays on one loop.
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> busy;  // until Stop
  std::vector<net::steady_timer> timers;
  net::io_context& io;  // the first loop's, which accepts
  tcp::acceptor acceptor;
  // Used on the first loop, and by Run before the other threads start, so it needs no lock.
  size_t nextLoop = 0;
  int port = 0;

  void Accept();
  void Refuse(tcp::socket socket);
};

namespace {

// The status line and headers of a reply.
std::string Head(const HttpReply& reply, uint64_t length, bool close, size_t idleSeconds,
                 size_t maxRequests) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " ";
  const beast::string_view reason = http::obsolete_reason(http::int_to_status(reply.status));
  head.append(reason.data(), reason.size());
  head += "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (!reply.contentType.empty()) head += "Content-Type: " + reply.contentType + "\r\n";
  // For a HEAD request this is still the length the body would have, and for a range it is the
  // length of the part.
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  if (close) {
    head += "Connection: close\r\n";
  } else {
    head += "Keep-Alive: timeout=" + std::to_string(idleSeconds) +
            ", max=" + std::to_string(maxRequests) + "\r\n";
  }
  return head + "\r\n";
}

// One connection, from its first request to its last. Each pending operation's callback holds a
// shared_ptr to the session, so it lives while something is still to come and is destroyed when no
// callback is left. One operation is started at a time, on the connection's own loop, which is why
// the fields need no lock.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(HttpServer::State& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {
    // Counted when built in Accept's callback, not when its loop starts it, so that the next
    // accept already sees it.
    ++server_.open;
  }
  ~Session() { --server_.open; }

  void Start() {
    beast::error_code ignored;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ignored);
    address_ = ignored ? std::string() : peer.address().to_string();
    // Turns off Nagle's algorithm, which could hold a small write back until the one before it is
    // acknowledged.
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    ReadRequest(true);
  }

 private:
  using Parser = http::request_parser<http::buffer_body>;

  const HttpLimits& limits() const { return server_.limits; }

  // A fresh connection has the header deadline from now; a kept one waits
  // up to the idle time for its next request's first byte, then has the
  // deadline from there.
  void ReadRequest(bool fresh) {
    request_ = HttpRequest();
    // Cleared so that a refusal sent before the next method is known does not lose its body to an
    // earlier HEAD.
    head_ = false;
    // A Beast parser reads one message, so every request gets a new one.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().maxHeaderBytes));
    // Each call's own limit is kept as the body is read. (Not boost::none:
    // this Beast compares a declared length with the optional itself, and
    // every length is above none.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // buffer_ may already hold the start of the next request, read along with the last one.
    // Waiting for the socket then could mean waiting for bytes that have already come.
    if (fresh || buffer_.size() > 0) return ReadHeader();
    stream_.expires_after(limits().idleTimeout);
    stream_.async_read_some(buffer_.prepare(kChunk),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              // A kept connection that ends or stays idle here gets no reply,
                              // since no new request has begun.
                              if (ec) return self->Close();
                              self->buffer_.commit(n);
                              self->ReadHeader();
                            });
  }

  void ReadHeader() {
    stream_.expires_after(limits().headerDeadline);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec == http::error::header_limit) {
      return Answer(server_.handler.Refusal(
                        431, "the request's header block is larger than the server accepts (" +
                                 std::to_string(limits().maxHeaderBytes) + " bytes)"),
                    true);
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof ||
        ec == net::error::connection_reset || ec == net::error::operation_aborted) {
      return Close();  // gone, silent past the deadline, or the server stops
    }
    // After a header that cannot be read, nobody knows where the next request would start, so the
    // connection closes with the reply.
    if (ec) {
      return Answer(server_.handler.Refusal(400, "the request could not be read as HTTP"), true);
    }
    const auto& header = parser_->get();
    request_ = HttpRequest();
    request_.method = std::string(header.method_string());
    request_.target = std::string(header.target());
    for (const auto& field : header) {
      request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request_.remoteAddress = address_;
    request_.chunked = parser_->chunked();
    // A chunked body declares no length and counts as 0 here; OnBody holds it to the limit as it
    // comes.
    request_.contentLength = parser_->content_length().value_or(0);
    keepAlive_ = parser_->keep_alive() && header.version() == 11;
    if (request_.target.size() > limits().maxTargetBytes) {
      return Answer(server_.handler.Refusal(414, "the address is longer than the server accepts"),
                    true);
    }
    ParseTarget(request_.target, &request_);
    head_ = request_.method == "HEAD";

    // An exception that left this callback would come out of the loop's run() and stop the whole
    // server, so it is turned into a 500 here.
    try {
      admission_ = server_.handler.Admit(request_);
    } catch (const std::exception&) {
      return Answer(server_.handler.Refusal(500, "the server failed on this request"), true);
    }
    const bool hasBody = !parser_->is_done();
    if (admission_.reply) {
      if (hasBody && admission_.dropBody) return DropBody();
      // An unread body would be taken for the next request, so the connection closes when there is
      // one.
      return Answer(std::move(*admission_.reply), hasBody);
    }
    received_ = 0;
    body_.clear();
    // Checked before 100 Continue goes out, so a client that waits for it learns of the refusal
    // without sending the body.
    if (request_.contentLength > admission_.bodyLimit) return TooLarge();
    if (!hasBody) return BodyEnded(HttpBodyEnd::kComplete);
    bodyStart_ = Clock::now();
    if (SameName(request_.Header("Expect"), "100-continue")) {
      // Static because the write goes on after this call returns; the closing zero byte is not
      // sent.
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(limits().writeStall);
      return net::async_write(stream_, net::buffer(kContinue, sizeof kContinue - 1),
                              [self = shared_from_this()](beast::error_code error, size_t) {
                                if (error) return self->BodyEnded(HttpBodyEnd::kCut);
                                self->ReadBody();
                              });
    }
    ReadBody();
  }

  // The body may take bodyGrace plus what has come at the least rate, and
  // no part of it may be longer in coming than bodyStall.
  Clock::time_point BodyDeadline() const {
    // The division comes first, so whole seconds are earned: at a least rate of 1000 bytes per
    // second, 2500 received bytes add 2000 milliseconds. A rate of 0 is taken as 1.
    const auto earned = std::chrono::milliseconds(
        received_ / std::max<uint64_t>(limits().minBodyBytesPerSecond, 1) * 1000);
    return std::min(bodyStart_ + limits().bodyGrace + earned, Clock::now() + limits().bodyStall);
  }

  void ReadBody() {
    if (parser_->is_done()) return BodyEnded(HttpBodyEnd::kComplete);
    // The parser fills chunk_ and changes these two fields as it goes, so both are set again
    // before each read.
    auto& body = parser_->get().body();
    body.data = chunk_;
    body.size = sizeof chunk_;
    stream_.expires_at(BodyDeadline());
    http::async_read_some(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnBody(ec); });
  }

  void OnBody(beast::error_code ec) {
    // need_buffer says that chunk_ is full, not that the read failed.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return BodyEnded(HttpBodyEnd::kCut);
    // size now holds the room left over: with 60000 of the 65536 bytes still free, 5536 came.
    const size_t got = sizeof chunk_ - parser_->get().body().size;
    received_ += got;
    // Checked before the bytes are handed on, so the piece that crosses the limit reaches neither
    // the sink nor body_.
    if (received_ > admission_.bodyLimit) return BodyEnded(HttpBodyEnd::kTooLarge);
    if (admission_.sink) {
      if (got > 0 && !admission_.sink->Write(chunk_, got))
        return BodyEnded(HttpBodyEnd::kWriteFailed);
    } else {
      body_.append(chunk_, got);
    }
    ReadBody();
  }

  void TooLarge() {
    // A sink learns of it through Finish, which supplies the reply; without one the refusal goes
    // out straight from the loop.
    if (admission_.sink) return BodyEnded(HttpBodyEnd::kTooLarge);
    Answer(server_.handler.Refusal(413, "the body is larger than the server accepts (" +
                                            std::to_string(admission_.bodyLimit) + " bytes)"),
           true);
  }

  // The body is over (or given up): the handler's work goes to the pool,
  // and its reply comes back to this connection.
  void BodyEnded(HttpBodyEnd end) {
    const bool whole = end == HttpBodyEnd::kComplete;
    if (!admission_.sink && !whole) {
      return Answer(end == HttpBodyEnd::kTooLarge
                        ? server_.handler.Refusal(413, "the body is larger than the server accepts")
                        : server_.handler.Refusal(400, "the body could not be read"),
                    true);
    }
    // No read or write is pending while the pool has the session, so the two threads do not use
    // its fields at the same time. Slow work here does not hold up the other connections of the
    // loop.
    net::post(server_.pool, [self = shared_from_this(), end, whole] {
      HttpReply reply;
      try {
        reply = self->admission_.sink
                    ? self->admission_.sink->Finish(end)
                    : self->server_.handler.Serve(self->request_, std::move(self->body_));
      } catch (const std::exception&) {
        reply = self->server_.handler.Refusal(500, "the server failed on this request");
      }
      // Released on the pool thread, after Finish or its failure and before the reply goes back to
      // the loop.
      self->admission_.sink.reset();
      net::post(self->stream_.get_executor(), [self, whole, reply = std::move(reply)]() mutable {
        self->Answer(std::move(reply), !whole);
      });
    });
  }

  // Reads and drops a refused request's body, at most kDropBound of it
  // within the body's grace period, then answers: on a kept connection
  // when all of it came.
  void DropBody() {
    received_ = 0;
    // Set once and not again for each part, so this deadline covers the whole body.
    stream_.expires_after(limits().bodyGrace);
    DropBodyPart();
  }

  void DropBodyPart() {
    // The body is used up, so whatever follows on the connection is the next request and it can be
    // kept.
    if (parser_->is_done()) return Answer(std::move(*admission_.reply), false);
    auto& body = parser_->get().body();
    body.data = chunk_;
    body.size = sizeof chunk_;
    http::async_read_some(
        stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
          if (ec == http::error::need_buffer) ec = {};
          self->received_ += sizeof self->chunk_ - self->parser_->get().body().size;
          if (ec || self->received_ > kDropBound)
            return self->Answer(std::move(*self->admission_.reply), true);
          self->DropBodyPart();
        });
  }

  void Answer(HttpReply reply, bool close) {
    Prepare(std::move(reply), close);
    WriteRest(0);
  }

  // The reply made ready to write: its head, its range, whether the
  // connection closes after it.
  void Prepare(HttpReply reply, bool close) {
    ++served_;
    // Many causes end a connection: the caller, the reply, the client's own wish or HTTP version,
    // a stopping server, or the bound on requests, which this reply already counts towards.
    close = close || reply.close || !keepAlive_ || server_.stopping ||
            served_ >= limits().maxRequestsPerConnection;
    close_ = close;
    reply_ = std::move(reply);
    uint64_t length = reply_.source ? reply_.source->size() : reply_.body.size();
    offset_ = 0;
    // Ranges apply to sources sent with a 200; a body in memory goes out whole.
    if (reply_.source && reply_.status == 200) {
      bool unsatisfiable = false;
      const std::string range = request_.Header("Range");
      if (!range.empty()) {
        if (const auto part = OneRange(range, length, &unsatisfiable)) {
          reply_.status = 206;
          reply_.SetHeader("Content-Range", "bytes " + std::to_string(part->first) + "-" +
                                                std::to_string(part->first + part->second - 1) +
                                                "/" + std::to_string(length));
          // For "bytes=100-199" of 1000 bytes the header says 100-199/1000, offset_ is 100 and
          // end_ becomes 200, one past the last byte.
          offset_ = part->first;
          length = part->second;
        } else if (unsatisfiable) {
          // The source is told now, because the refusal replaces the reply that holds it and
          // Written will no longer find it. The file's length must also go into Content-Range
          // before length becomes that of the refusal's body.
          reply_.source->Done(false);
          HttpReply refused =
              server_.handler.Refusal(416, "the range asked for is not within the file");
          refused.SetHeader("Content-Range", "bytes */" + std::to_string(length));
          reply_ = std::move(refused);
          length = reply_.body.size();
        }
      }
    }
    end_ = offset_ + length;
    head_text_ =
        Head(reply_, length, close, static_cast<size_t>(limits().idleTimeout.count() / 1000),
             limits().maxRequestsPerConnection);
  }

  // The prepared head and in-memory body.
  std::array<net::const_buffer, 2> Buffers() const {
    // These buffers point into head_text_ and reply_, so neither may change until the write has
    // ended. Written is what clears them.
    return {net::buffer(head_text_),
            head_ || reply_.source ? net::const_buffer() : net::buffer(reply_.body)};
  }

  // Writes the prepared reply from its byte `written` on.
  void WriteRest(size_t written) {
    auto buffers = Buffers();
    beast::buffers_suffix<std::array<net::const_buffer, 2>> rest(buffers);
    rest.consume(written);
    if (beast::buffer_bytes(rest) == 0) return Sent();
    stream_.expires_after(limits().writeStall);
    net::async_write(stream_, rest, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Written(false);
      self->Sent();
    });
  }

  void Sent() {
    if (reply_.source && !head_) return WriteSource();
    Written(true);
  }

  void WriteSource() {
    if (offset_ >= end_) return Written(true);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(end_ - offset_, sizeof chunk_));
    // Read on the I/O thread, one chunk after the last has been sent, so a connection needs no
    // more than chunk_ however large the source is.
    const size_t got = reply_.source->Read(offset_, chunk_, want);
    // Content-Length has already promised the rest, so when the source gives nothing before end_,
    // closing is the one way left to show that the reply is incomplete.
    if (got == 0) return Written(false);
    offset_ += got;
    // The time starts again for each chunk, so a large reply may take long as long as it keeps
    // moving.
    stream_.expires_after(limits().writeStall);
    net::async_write(stream_, net::buffer(chunk_, got),
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->Written(false);
                       self->WriteSource();
                     });
  }

  void Written(bool ok) {
    if (reply_.source) {
      // The source hears true only after a 200 that ended on its last byte. A HEAD, a range (even
      // one that spans the file) and a broken write all report false.
      const bool whole = ok && !head_ && offset_ == reply_.source->size() && end_ == offset_ &&
                         reply_.status == 200;
      reply_.source->Done(whole);
    }
    // Copied first, since the next line resets reply_ and frees its body and source.
    const bool release = reply_.releaseMemory;
    reply_ = HttpReply();
    head_text_.clear();
    if (release) {
      // A large reply's memory is handed back, rather than kept by the
      // allocator for whichever thread asks next.
      net::post(server_.pool, [] { platform::ReleaseFreeMemory(); });
    }
    if (!ok) return Close();
    if (close_) return Linger();
    ReadRequest(false);
  }

  // After a reply that ends the connection: no more is sent, and what the
  // client still sends is read and dropped for a moment before closing.
  void Linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // A fixed moment for all the reads that follow, so a client that keeps sending cannot put the
    // closing off.
    lingerUntil_ = Clock::now() + kLinger;
    dropped_ = 0;
    LingerRead();
  }

  void LingerRead() {
    stream_.expires_at(lingerUntil_);
    stream_.async_read_some(net::buffer(chunk_),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->dropped_ += n;
                              if (ec || self->dropped_ > kDropBound) return self->Close();
                              self->LingerRead();
                            });
  }

  // Errors are ignored because the socket may be closed already. Nothing new is started after
  // this, so the last reference goes and the session is destroyed.
  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  HttpServer::State& server_;
  beast::tcp_stream stream_;
  // Bytes read past the current message stay here for the next request.
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::string address_;
  HttpRequest request_;
  HttpAdmission admission_;
  bool keepAlive_ = false;
  bool head_ = false;  // a HEAD request: headers only
  std::string body_;
  uint64_t received_ = 0;
  Clock::time_point bodyStart_;
  size_t served_ = 0;
  HttpReply reply_;
  std::string head_text_;
  bool close_ = false;
  uint64_t offset_ = 0, end_ = 0;
  Clock::time_point lingerUntil_;
  uint64_t dropped_ = 0;
  // Shared by body reads, source writes and lingering, which works because they never overlap.
  char chunk_[kChunk];
};

// A connection past the bound: its 503 written at once, then closed.
class Refused : public std::enable_shared_from_this<Refused> {
 public:
  Refused(HttpServer::State& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {
    ++server_.refusing;
  }
  ~Refused() { --server_.refusing; }
  void Start() {
    // One second for the write and the drain together. When it is over the pending operation
    // fails, no callback is left, and the socket closes with the object.
    stream_.expires_after(std::chrono::seconds(1));
    // The text is set once, in HttpServer's constructor, and outlives this object, so all refusals
    // share it without a copy.
    net::async_write(stream_, net::buffer(server_.overloaded),
                     [self = shared_from_this()](beast::error_code, size_t) {
                       beast::error_code ignored;
                       self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                       self->Drain();
                     });
  }

 private:
  void Drain() {
    stream_.async_read_some(net::buffer(chunk_),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (!ec) self->Drain();
                            });
  }
  HttpServer::State& server_;
  beast::tcp_stream stream_;
  char chunk_[4096];
};

}  // namespace

void HttpServer::State::Accept() {
  // Round robin: with two loops, connections go to the first, the second, the first again, and so
  // on.
  net::io_context& loop = *loops[nextLoop++ % loops.size()];
  acceptor.async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || stopping) return;
    if (ec) {
      // Out of descriptors, say: wait a moment rather than spin.
      auto timer = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(100));
      // The callback holds the timer, which would otherwise be destroyed at the end of this block
      // and cancel the wait.
      timer->async_wait([this, timer](beast::error_code) { Accept(); });
      return;
    }
    // Started on the connection's own loop.
    const auto executor = socket.get_executor();
    if (open.load() >= limits.maxConnections) {
      // Refusals have a bound of the same size. Past it the socket is closed without a reply when
      // this callback returns, which limits the descriptors held in a flood.
      if (refusing.load() < limits.maxConnections) {
        net::post(executor, [refused = std::make_shared<Refused>(*this, std::move(socket))] {
          refused->Start();
        });
      }
    } else {
      net::post(executor, [session = std::make_shared<Session>(*this, std::move(socket))] {
        session->Start();
      });
    }
    Accept();
  });
}

HttpServer::HttpServer(HttpHandler& handler, size_t workers, HttpLimits limits)
    : state_(std::make_unique<State>(handler, workers, limits)) {
  // Made once, so that refusing a connection later needs no call to the handler. The two zeros go
  // unused, since Head leaves Keep-Alive out of a closing reply.
  HttpReply busy =
      handler.Refusal(503, "the server has as many connections as it takes: try again");
  busy.SetHeader("Retry-After", "1");
  state_->overloaded = Head(busy, busy.body.size(), true, 0, 0) + busy.body;
}

HttpServer::~HttpServer() {
  // Run must have returned by now. The pool is joined while the loops still exist, because work
  // that is finishing posts its reply to one of them.
  Stop();
  state_->pool.join();
}

Status HttpServer::Listen(const std::string& address, int port) {
  beast::error_code ec;
  // Takes a numeric address; a host name such as "localhost" is an error, as nothing is looked up.
  const net::ip::address ip = net::ip::make_address(address, ec);
  const std::string where = port == 0 ? address : address + " port " + std::to_string(port);
  if (ec) return Status::Unopenable("cannot listen on " + address);
  const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  tcp::acceptor& acceptor = state_->acceptor;
  // Each step runs only if the one before it succeeded, so ec keeps the first error.
  acceptor.open(endpoint.protocol(), ec);
  // Only the address is reused (a server started again at once): a reused
  // port would let another process serve on it.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(kListenBacklog, ec);
  if (ec) {
    return Status::Unopenable(port == 0 ? "cannot listen on " + address
                                        : "cannot listen on " + where +
                                              " (in use, or not an address of this machine)");
  }
  // With port 0 the system picks a free port, and here its number becomes known to port().
  state_->port = acceptor.local_endpoint().port();
  return Status();
}

int HttpServer::port() const { return state_->port; }

// Counts sessions; connections being answered with a 503 are kept apart in refusing.
size_t HttpServer::openConnections() const { return state_->open.load(); }

bool HttpServer::Run() {
  // After an earlier Stop there is nothing to run. A Stop that comes just after this check still
  // works, since run() on a stopped loop returns at once.
  if (state_->stopping) return true;
  state_->Accept();
  std::atomic<bool> ok{true};
  const auto run = [this, &ok](net::io_context& loop) {
    try {
      loop.run();
    } catch (const std::exception&) {
      // One failed loop stops the others as well, and Run then returns false even though stopping
      // is set.
      ok = false;
      Stop();
    }
  };
  std::vector<std::thread> threads;
  for (size_t i = 1; i < state_->loops.size(); ++i)
    threads.emplace_back([&run, this, i] { run(*state_->loops[i]); });
  // The first loop runs on the calling thread. The others are joined before Run returns, since
  // they refer to its local variables.
  run(state_->io);
  for (std::thread& thread : threads) thread.join();
  return ok && state_->stopping;
}

// May be called from another thread, and more than once, as the destructor does after Run. The
// loops end without waiting for connections: what is still open goes when the state is destroyed.
void HttpServer::Stop() {
  state_->stopping = true;
  net::post(state_->io, [state = state_.get()] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
  });
  for (auto& loop : state_->loops) loop->stop();
}

}  // namespace zeb
