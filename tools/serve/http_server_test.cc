// The HTTP transport in-process, with a small handler of its own: many
// clients at once on kept connections each get their own answers, and a
// streamed body reaches its sink whole and in order, or ends too large.
// Also run under ThreadSanitizer: the I/O threads and the pool share each
// connection's state.
#include "tools/serve/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zeb {
namespace {

HttpReply Text(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = "text/plain";
  reply.body = std::move(body);
  return reply;
}

// Keeps what a streamed body brought, and how it ended.
struct SinkRecord {
  std::mutex mutex;
  std::string bytes;
  std::vector<HttpBodyEnd> ends;
};

class RecordingSink : public HttpBodySink {
 public:
  explicit RecordingSink(SinkRecord& record) : record_(record) {}
  bool Write(const char* data, size_t length) override {
    std::lock_guard<std::mutex> lock(record_.mutex);
    record_.bytes.append(data, length);
    return true;
  }
  HttpReply Finish(HttpBodyEnd end) override {
    std::lock_guard<std::mutex> lock(record_.mutex);
    record_.ends.push_back(end);
    return Text(end == HttpBodyEnd::kComplete ? 201 : 413, std::to_string(record_.bytes.size()));
  }

 private:
  SinkRecord& record_;
};

// Answers "METHOD PATH BODY"; /sink streams its body (at most 1,000 bytes).
class EchoHandler : public HttpHandler {
 public:
  HttpAdmission Admit(const HttpRequest& request) override {
    HttpAdmission admission;
    admission.bodyLimit = 1 << 20;
    if (request.path == "/sink") {
      admission.bodyLimit = 1000;
      admission.sink = std::make_unique<RecordingSink>(sink);
    }
    return admission;
  }
  HttpReply Serve(const HttpRequest& request, std::string body) override {
    return Text(200, request.method + " " + request.path + " " + request.Param("q") + " " + body);
  }
  HttpReply Refusal(int status, std::string_view message) const override {
    return Text(status, std::string(message));
  }
  SinkRecord sink;
};

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpLimits limits;
    limits.headerDeadline = std::chrono::seconds(5);
    server_ = std::make_unique<HttpServer>(handler_, 3, limits);
    ASSERT_TRUE(server_->Listen("127.0.0.1", 0).ok());
    runner_ = std::thread([this] { served_ = server_->Run(); });
  }
  void TearDown() override {
    server_->Stop();
    runner_.join();
    EXPECT_TRUE(served_);
  }

  int Connect() const {
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server_->port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock < 0 || connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      if (sock >= 0) close(sock);
      return -1;
    }
    timeval timeout{10, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return sock;
  }

  // Reads one reply (its head and as many body bytes as its
  // Content-Length says) from sock; empty when none comes.
  static std::string ReadReply(int sock, std::string* pending) {
    char chunk[4096];
    for (;;) {
      const size_t end = pending->find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t at = pending->find("Content-Length: ");
        const size_t length = at < end ? std::stoul(pending->substr(at + 16)) : 0;
        if (pending->size() >= end + 4 + length) {
          std::string reply = pending->substr(0, end + 4 + length);
          pending->erase(0, end + 4 + length);
          return reply;
        }
      }
      const ssize_t n = recv(sock, chunk, sizeof chunk, 0);
      if (n <= 0) return std::string();
      pending->append(chunk, static_cast<size_t>(n));
    }
  }

  // A server that refuses a body may close before all of it is sent.
  static void Send(int sock, const std::string& text) {
    send(sock, text.data(), text.size(), MSG_NOSIGNAL);
  }

  EchoHandler handler_;
  std::unique_ptr<HttpServer> server_;
  std::thread runner_;
  bool served_ = false;
};

TEST_F(HttpServerTest, ClientsAtOnceEachGetTheirOwnAnswers) {
  constexpr int kClients = 12;
  constexpr int kRequests = 30;
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const int sock = Connect();
      if (sock < 0) {
        failures[c] = "no connection";
        return;
      }
      std::string pending;
      for (int i = 0; i < kRequests && failures[c].empty(); ++i) {
        const std::string body = "client " + std::to_string(c) + " request " + std::to_string(i);
        // Every third pair goes out at once, the second behind the first.
        const int count = i % 3 == 0 ? 2 : 1;
        std::string sent;
        for (int k = 0; k < count; ++k) {
          sent += "POST /echo?q=%41" + std::to_string(k) +
                  " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n\r\n" + body;
        }
        send(sock, sent.data(), sent.size(), MSG_NOSIGNAL);
        for (int k = 0; k < count; ++k) {
          const std::string reply = ReadReply(sock, &pending);
          const std::string expected = "POST /echo A" + std::to_string(k) + " " + body;
          if (reply.compare(0, 15, "HTTP/1.1 200 OK") != 0 ||
              reply.substr(reply.find("\r\n\r\n") + 4) != expected) {
            failures[c] = "request " + std::to_string(i) + ": " + reply;
          }
        }
      }
      close(sock);
    });
  }
  for (std::thread& client : clients) client.join();
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(failures[c], "") << "client " << c;
}

TEST_F(HttpServerTest, AStreamedBodyReachesItsSinkOrEndsTooLarge) {
  struct Case {
    const char* name;
    std::string body;  // sent in pieces of 7 bytes
    bool chunked;
    const char* status;
    HttpBodyEnd end;
  };
  std::string whole;
  for (int i = 0; i < 100; ++i) whole += static_cast<char>('a' + i % 26);
  const Case cases[] = {
      {"declared length", whole, false, "HTTP/1.1 201", HttpBodyEnd::kComplete},
      {"chunked", whole, true, "HTTP/1.1 201", HttpBodyEnd::kComplete},
      {"chunked, past the limit", std::string(1500, 'x'), true, "HTTP/1.1 413",
       HttpBodyEnd::kTooLarge},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(handler_.sink.mutex);
      handler_.sink.bytes.clear();
      handler_.sink.ends.clear();
    }
    const int sock = Connect();
    ASSERT_GE(sock, 0);
    Send(sock, std::string("POST /sink HTTP/1.1\r\nHost: x\r\n") +
                   (c.chunked ? "Transfer-Encoding: chunked\r\n"
                              : "Content-Length: " + std::to_string(c.body.size()) + "\r\n") +
                   "\r\n");
    for (size_t at = 0; at < c.body.size(); at += 7) {
      const std::string piece = c.body.substr(at, 7);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      Send(sock, c.chunked ? size + piece + "\r\n" : piece);
    }
    if (c.chunked) Send(sock, "0\r\n\r\n");
    std::string pending;
    const std::string reply = ReadReply(sock, &pending);
    close(sock);
    EXPECT_EQ(reply.compare(0, 12, c.status), 0) << c.name << ": " << reply;
    std::lock_guard<std::mutex> lock(handler_.sink.mutex);
    ASSERT_EQ(handler_.sink.ends.size(), 1u) << c.name;
    EXPECT_EQ(handler_.sink.ends[0], c.end) << c.name;
    if (c.end == HttpBodyEnd::kComplete) {
      EXPECT_EQ(handler_.sink.bytes, c.body) << c.name;
    }
    EXPECT_LE(handler_.sink.bytes.size(), 1000u + 64 * 1024) << c.name;
  }
}

}  // namespace
}  // namespace zeb
