// zeb serve end to end: the built zeb serves on the loopback address and its
// API answers exactly what the plug-in answers in-process; bad requests get
// a 4xx with a JSON error; the token guards the API; 64 clients at once,
// grouping and explaining, each get their own answers.
#include <httplib.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "base/json_escape.h"
#include "client/loaded_plugin.h"
#include "testing/serve_child.h"
#include "testing/test_support.h"

namespace zeb {
namespace {

using testing::BuildDir;
using testing::ReadFile;
using testing::SourceDir;

std::string SampleTables() { return BuildDir() + "/sample-tables/"; }
std::string SampleKeyFile() { return SampleTables() + "sample.key"; }

// The child groups with the sample tables and their key, whatever the
// environment of the test holds.
std::map<std::string, std::optional<std::string>> SampleKeyEnv() {
  return {{"ZEB_TABLE_KEY", std::nullopt},
          {"ZEB_TABLE_KEY_FILE", SampleKeyFile()},
          {"ZEB_SERVE_TOKEN", std::nullopt}};
}

std::vector<std::string> SampleRequests() {
  std::vector<std::string> requests;
  std::istringstream lines(ReadFile(SourceDir() + "/data/sample/spells.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) requests.push_back(line);
  }
  return requests;
}

std::unique_ptr<httplib::Client> ClientOf(const ServeChild& server) {
  // A refused upload may close the connection while the client writes.
  signal(SIGPIPE, SIG_IGN);
  auto client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
  client->set_connection_timeout(10);
  client->set_read_timeout(30);
  client->set_write_timeout(30);
  client->set_tcp_nodelay(true);
  return client;
}

httplib::Result PostJson(httplib::Client& client, const std::string& path, const std::string& body,
                         const httplib::Headers& headers = {}) {
  return client.Post(path.c_str(), headers, body, "application/json");
}

// A reply of the API's error shape: a JSON object with a text "Error".
std::string ErrorOf(const std::string& body) {
  rapidjson::Document reply;
  reply.Parse(body.c_str());
  if (reply.HasParseError() || !reply.IsObject() || !reply.HasMember("Error") ||
      !reply["Error"].IsString()) {
    return "(not a JSON error: " + body + ")";
  }
  return reply["Error"].GetString();
}

class ServeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::ScopedEnv key("ZEB_TABLE_KEY_FILE", SampleKeyFile());
    testing::ScopedEnv noKey("ZEB_TABLE_KEY", std::nullopt);
    std::unique_ptr<LoadedPlugin> loaded;
    const Status status = LoadedPlugin::Load(BuildDir() + "/ProcessorZEB_2425_x64.so", &loaded);
    ASSERT_TRUE(status.ok()) << status.ToString();
    plugin_ = loaded.release();
    ASSERT_TRUE(plugin_->Prepare(SampleTables()));
    std::unique_ptr<ServeChild> server;
    const Status started =
        ServeChild::Start(BuildDir() + "/zeb", {"--tables", SampleTables(), "--threads", "4"},
                          SampleKeyEnv(), &server);
    ASSERT_TRUE(started.ok()) << started.message();
    server_ = server.release();
  }
  static void TearDownTestSuite() {
    if (server_ != nullptr) {
      EXPECT_EQ(server_->Stop(), 0) << "zeb serve did not stop cleanly on SIGTERM";
    }
    delete server_;
    server_ = nullptr;
  }

  static std::string Expected(const std::string& request) {
    std::vector<char> buffer;
    std::string_view response;
    EXPECT_TRUE(plugin_->Process(request.c_str(), &buffer, &response));
    return std::string(response);
  }

  static LoadedPlugin* plugin_;  // never unloaded, like every host's
  static ServeChild* server_;
};

LoadedPlugin* ServeTest::plugin_ = nullptr;
ServeChild* ServeTest::server_ = nullptr;

TEST_F(ServeTest, AnswersWhatThePluginAnswers) {
  auto client = ClientOf(*server_);
  auto schema = client->Get("/api/schema");
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->status, 200);
  EXPECT_EQ(schema->body, plugin_->Schema());
  EXPECT_EQ(schema->get_header_value("Content-Type"), "application/json");

  std::vector<std::string> requests = SampleRequests();
  requests.push_back(
      R"({"Group":"XYZ","Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})");  // unknown mode
  requests.push_back(R"({"Group":"NAC","Spell":{"Id":"S9"}})");            // no episodes
  const std::string key = ReadFile(SampleKeyFile());
  for (size_t i = 0; i < requests.size(); ++i) {
    const std::string& request = requests[i];
    const std::string expected = Expected(request);
    auto grouped = PostJson(*client, "/api/group", request);
    ASSERT_TRUE(grouped) << request;
    EXPECT_EQ(grouped->status, 200) << request;
    EXPECT_EQ(grouped->body, expected) << request;
    // Every spell is grouped; a sample of them, and the last two, explained.
    if (i % 25 != 0 && i + 2 < requests.size()) continue;

    auto explained = PostJson(*client, "/api/explain?service-line=CV02", request);
    ASSERT_TRUE(explained);
    ASSERT_EQ(explained->status, 200) << explained->body;
    rapidjson::Document report;
    report.Parse(explained->body.c_str());
    ASSERT_FALSE(report.HasParseError());
    EXPECT_EQ(std::string(report["Response"].GetString()), expected) << request;

    auto text = PostJson(*client, "/api/explain?format=text", request);
    ASSERT_TRUE(text);
    EXPECT_NE(text->body.find("Response (as CS_Process gives it):\n" + expected),
              std::string::npos);
    EXPECT_EQ(text->body.find(key), std::string::npos) << "the table key reached a response";
  }
  auto info = client->Get("/api/info");
  ASSERT_TRUE(info);
  EXPECT_NE(info->body.find("\"Name\":\"ZEB_2425\""), std::string::npos) << info->body;
  EXPECT_EQ(info->body.find(key), std::string::npos);
  EXPECT_EQ(server_->banner().find(key), std::string::npos);
}

TEST_F(ServeTest, PagesAreBuiltIn) {
  auto client = ClientOf(*server_);
  struct Case {
    const char* path;
    int status;
    const char* contentType;
  };
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/workbench.js", 200, "text/javascript; charset=utf-8"},
      {"/workbench.css", 200, "text/css; charset=utf-8"},
      {"/favicon.ico", 404, "application/json"},
      {"/../../etc/passwd", 404, "application/json"},
      {"/%2e%2e/%2e%2e/etc/passwd", 404, "application/json"},
      {"/index.html/../workbench.js", 404, "application/json"},
  };
  for (const Case& c : cases) {
    auto reply = client->Get(c.path);
    ASSERT_TRUE(reply) << c.path;
    EXPECT_EQ(reply->status, c.status) << c.path;
    EXPECT_EQ(reply->get_header_value("Content-Type"), c.contentType) << c.path;
    EXPECT_NE(reply->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    if (c.status == 200) {
      EXPECT_EQ(reply->body.find("http"), reply->body.find("http://www.w3.org"))
          << c.path << " names a network address";
    }
  }
}

// Sends request on a connection of its own and reads at most `keep` bytes
// of the answer (all of it when 0, for at most 10 seconds), then closes;
// *closed: the server closed the connection first.
std::string RawExchange(int port, const std::string& request, size_t keep = 0,
                        bool* closed = nullptr) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (sock < 0 || connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (sock >= 0) close(sock);
    return answer;
  }
  timeval timeout{10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  char chunk[4096];
  while (keep == 0 || answer.size() < keep) {
    const ssize_t n = recv(
        sock, chunk, keep == 0 ? sizeof chunk : std::min(sizeof chunk, keep - answer.size()), 0);
    if (n == 0 && closed != nullptr) *closed = true;
    if (n <= 0) break;
    answer.append(chunk, static_cast<size_t>(n));
  }
  close(sock);
  return answer;
}

std::string ManyEpisodes(int count) {
  std::string request = R"({"Group":"APC","Spell":{"Id":"S","Episodes":[)";
  for (int i = 0; i < count; ++i)
    request += std::string(i > 0 ? "," : "") + R"({"Id":"E)" + std::to_string(i) + "\"}";
  return request + "]}}";
}

TEST_F(ServeTest, BadRequestsGetAJsonError) {
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    httplib::Headers headers;
    std::string contentType;
    std::string body;
    int status;
    std::string error;  // a part of the "Error" text
  };
  const std::string host = server_->HostHeader();
  const std::vector<Case> cases = {
      {"wrong method", "GET", "/api/group", {}, "", "", 405, "takes POST"},
      {"wrong method", "POST", "/api/schema", {}, "application/json", "{}", 405, "takes GET"},
      {"unknown call", "GET", "/api/nothing", {}, "", "", 404, "no API call"},
      {"not JSON",
       "POST",
       "/api/group",
       {},
       "text/plain",
       "{}",
       415,
       "Content-Type: application/json"},
      {"form",
       "POST",
       "/api/group",
       {},
       "application/x-www-form-urlencoded",
       "a=1",
       415,
       "as JSON"},
      {"JSON-like type", "POST", "/api/group", {}, "application/jsonp", "{}", 415, "as JSON"},
      {"JSON type in capitals, with a charset",
       "POST",
       "/api/group",
       {},
       "Application/JSON; charset=utf-8",
       "{}",
       400,
       "names no mode"},
      {"empty", "POST", "/api/group", {}, "application/json", "", 400, "empty"},
      {"bad JSON",
       "POST",
       "/api/group",
       {},
       "application/json",
       "{\"Group\":",
       400,
       "not valid JSON"},
      {"array", "POST", "/api/group", {}, "application/json", "[1,2]", 400, "not a JSON object"},
      {"no mode",
       "POST",
       "/api/group",
       {},
       "application/json",
       R"({"Spell":{}})",
       400,
       "names no mode"},
      {"mode not text",
       "POST",
       "/api/explain",
       {},
       "application/json",
       R"({"Group":1,"Spell":{}})",
       400,
       "names no mode"},
      {"no spell",
       "POST",
       "/api/group",
       {},
       "application/json",
       R"({"Group":"APC"})",
       400,
       "no \"Spell\""},
      {"zero byte",
       "POST",
       "/api/group",
       {},
       "application/json",
       std::string("{\"Group\":\"APC\",\"Spell\":{}}\0x", 28),
       400,
       "zero byte"},
      {"too many episodes to explain",
       "POST",
       "/api/explain",
       {},
       "application/json",
       ManyEpisodes(201),
       413,
       "explains at most 200"},
      {"other host",
       "GET",
       "/api/schema",
       {{"Host", "rebound.example:" + std::to_string(server_->port())}},
       "",
       "",
       403,
       "Host"},
      {"other host, page", "GET", "/", {{"Host", "rebound.example"}}, "", "", 403, "Host"},
      {"other origin",
       "POST",
       "/api/group",
       {{"Origin", "http://rebound.example"}},
       "application/json",
       SampleRequests().front(),
       403,
       "other sites"},
  };
  for (const Case& c : cases) {
    auto client = ClientOf(*server_);
    httplib::Result reply =
        std::string(c.method) == "GET"
            ? client->Get(c.path.c_str(), c.headers)
            : client->Post(c.path.c_str(), c.headers, c.body, c.contentType.c_str());
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name << ": " << reply->body;
    EXPECT_NE(ErrorOf(reply->body).find(c.error), std::string::npos)
        << c.name << ": " << reply->body;
  }
  // The same origin is welcome.
  auto client = ClientOf(*server_);
  auto same =
      PostJson(*client, "/api/group", SampleRequests().front(), {{"Origin", "http://" + host}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 200);
}

// A body the call does not take, or larger than it takes, is refused from
// its headers alone: answered at once and the connection closed, the body
// never read (none is sent here, so a server that waited for it would not
// answer).
TEST_F(ServeTest, BodiesAreRefusedBeforeTheyAreRead) {
  struct Case {
    std::string head;  // request line and headers other than Host
    int status;
    std::string error;
  };
  const std::string huge = "Content-Length: 268435456\r\n";
  const Case cases[] = {
      {"PUT /api/group HTTP/1.1\r\n" + huge, 405, "takes POST"},
      {"PATCH /api/schema HTTP/1.1\r\n" + huge, 405, "takes GET"},
      {"DELETE /api/batch/0123456789abcdef0123456789abcdef HTTP/1.1\r\n" + huge, 413,
       "takes no body"},
      {"GET /api/schema HTTP/1.1\r\n" + huge, 413, "takes no body"},
      {"GET / HTTP/1.1\r\n" + huge, 413, "takes no body"},
      {"PUT /nothing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 404, "no page"},
      {"POST /api/group HTTP/1.1\r\nContent-Type: application/json\r\n" + huge, 413,
       "1048576 bytes"},
      {"POST /api/group HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 1048577\r\n",
       413, "larger"},
      {"POST /api/batch?format=csv HTTP/1.1\r\nContent-Length: 4294967296\r\n", 413, "larger"},
  };
  for (const Case& c : cases) {
    bool closed = false;
    const std::string answer = RawExchange(
        server_->port(), c.head + "Host: " + server_->HostHeader() + "\r\n\r\n", 0, &closed);
    EXPECT_TRUE(closed) << c.head << ": the connection was not closed";
    EXPECT_EQ(answer.compare(0, 12, "HTTP/1.1 " + std::to_string(c.status)), 0) << c.head << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.head << answer;
    EXPECT_EQ(answer.find("Keep-Alive"), std::string::npos) << c.head << answer;
    const size_t body = answer.find("\r\n\r\n");
    EXPECT_NE(ErrorOf(body == std::string::npos ? "" : answer.substr(body + 4)).find(c.error),
              std::string::npos)
        << c.head << answer;
  }
}

// The forms of HTTP/1.1 a client may use, on a connection of their own,
// each answered as a plain request is.
TEST_F(ServeTest, HttpFormsAreServed) {
  const std::string host = "Host: " + server_->HostHeader() + "\r\n";
  const std::string request = SampleRequests().front();
  const std::string grouped = Expected(request);
  std::ostringstream chunked;
  chunked << std::hex << 10 << "\r\n"
          << request.substr(0, 10) << "\r\n"
          << request.size() - 10 << "\r\n"
          << request.substr(10) << "\r\n0\r\n\r\n";
  const std::string json = "Content-Type: application/json\r\nConnection: close\r\n";
  const std::string length = "Content-Length: " + std::to_string(request.size()) + "\r\n";
  struct Case {
    const char* name;
    std::string sent;
    std::vector<std::string> answers;  // in order, each a part of the answer
    bool bodyless = false;             // the answer ends with its head
  };
  const std::vector<Case> cases = {
      {"a chunked body",
       "POST /api/group HTTP/1.1\r\n" + host + json + "Transfer-Encoding: chunked\r\n\r\n" +
           chunked.str(),
       {"HTTP/1.1 200 OK\r\n", "\r\n\r\n" + grouped}},
      {"a body after 100 Continue",
       "POST /api/group HTTP/1.1\r\n" + host + json + length + "Expect: 100-continue\r\n\r\n" +
           request,
       {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", "\r\n\r\n" + grouped}},
      {"two requests sent at once",
       "POST /api/group HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n" + length +
           "\r\n" + request + "GET /api/info HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
       {"HTTP/1.1 200 OK\r\n", "\r\n\r\n" + grouped + "HTTP/1.1 200 OK\r\n", "\"ZEB_2425\""}},
      {"HEAD",
       "HEAD /api/schema HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: " + std::to_string(plugin_->Schema().size())},
       true},
      {"an address too long",
       "GET /api/schema?" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       {"HTTP/1.1 414 ", "longer than the server accepts"}},
      {"not HTTP", "HELLO\r\n\r\n", {"HTTP/1.1 400 ", "could not be read as HTTP"}},
  };
  for (const Case& c : cases) {
    const std::string answer = RawExchange(server_->port(), c.sent);
    size_t at = 0;
    for (const std::string& part : c.answers) {
      const size_t found = answer.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": no " << part << " in " << answer;
      if (found != std::string::npos) at = found + part.size();
    }
    if (c.bodyless) {
      EXPECT_EQ(answer.size(), answer.find("\r\n\r\n") + 4) << c.name << ": " << answer;
    }
  }
}

TEST_F(ServeTest, SixtyFourClientsEachGetTheirOwnAnswers) {
  // Every request carries its own spell Id, so an answer given to the wrong
  // client shows.
  const std::vector<std::string> samples = SampleRequests();
  constexpr int kClients = 64;
  constexpr int kRequestsEach = 20;
  std::vector<std::vector<std::pair<std::string, std::string>>> work(kClients);
  for (int c = 0; c < kClients; ++c) {
    for (int i = 0; i < kRequestsEach; ++i) {
      std::string request = samples[static_cast<size_t>(c * kRequestsEach + i) % samples.size()];
      const size_t id = request.find("\"Id\":\"") + 6;
      request.replace(id, request.find('"', id) - id,
                      "C" + std::to_string(c) + "-" + std::to_string(i));
      work[static_cast<size_t>(c)].emplace_back(request, Expected(request));
    }
  }
  std::atomic<int> matched{0};
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      auto client = ClientOf(*server_);
      client->set_keep_alive(c % 2 == 0);  // half keep their connection, half open one per request
      // A quarter of the clients ask for explanations, which run the
      // engine in-process beside the plug-in's grouping.
      const bool explains = c % 4 == 3;
      for (const auto& [request, expected] : work[static_cast<size_t>(c)]) {
        auto reply =
            PostJson(*client, explains ? "/api/explain?format=text" : "/api/group", request);
        if (!reply) {
          failures[static_cast<size_t>(c)] = "no reply: " + httplib::to_string(reply.error());
          return;
        }
        const bool right = explains ? reply->body.find("\n" + expected + "\n") != std::string::npos
                                    : reply->body == expected;
        if (reply->status != 200 || !right) {
          failures[static_cast<size_t>(c)] =
              "wrong reply " + std::to_string(reply->status) + ": " + reply->body;
          return;
        }
        ++matched;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  for (int c = 0; c < kClients; ++c)
    EXPECT_EQ(failures[static_cast<size_t>(c)], "") << "client " << c;
  EXPECT_EQ(matched.load(), kClients * kRequestsEach);
}

// Polls a batch run until it has ended (at most 60 seconds); its status.
rapidjson::Document WaitForRun(httplib::Client& client, const std::string& id) {
  rapidjson::Document status;
  for (int i = 0; i < 600; ++i) {
    auto reply = client.Get(("/api/batch/" + id).c_str());
    if (!reply || reply->status != 200) break;
    status.Parse(reply->body.c_str());
    const std::string state = status["State"].GetString();
    if (state == "done" || state == "failed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return status;
}

TEST_F(ServeTest, BatchRunsAreKeptApartAndRemovedOnlyWhenDiscarded) {
  auto client = ClientOf(*server_);
  const std::string spells = ReadFile(SourceDir() + "/data/sample/spells.jsonl");
  std::string expected;
  for (const std::string& request : SampleRequests()) expected += Expected(request) + "\n";

  auto first = client->Post("/api/batch?format=jsonl", spells, "application/x-ndjson");
  auto second = client->Post("/api/batch?format=jsonl", spells, "application/x-ndjson");
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->status, 202) << first->body;
  rapidjson::Document one, two;
  one.Parse(first->body.c_str());
  two.Parse(second->body.c_str());
  const std::string id = one["Id"].GetString();
  const std::string other = two["Id"].GetString();
  EXPECT_NE(id, other);
  EXPECT_EQ(id.size(), 32u);

  rapidjson::Document status = WaitForRun(*client, id);
  ASSERT_EQ(std::string(status["State"].GetString()), "done");
  EXPECT_EQ(status["Spells"].GetUint64(), SampleRequests().size());
  EXPECT_TRUE(status["Output"].GetBool());
  // A part of a file (a download resumed), and a download the client
  // stops reading after a few bytes, which the server cannot tell from a
  // whole one (the kernel takes the rest into its buffers): the run stays.
  for (const std::string which : {"/output", "/report"}) {
    auto part = client->Get(("/api/batch/" + id + which).c_str(), {{"Range", "bytes=0-9"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206) << which;
    const std::string cut = RawExchange(
        server_->port(),
        "GET /api/batch/" + id + which + " HTTP/1.1\r\nHost: " + server_->HostHeader() + "\r\n\r\n",
        16);
    EXPECT_EQ(cut.compare(0, 12, "HTTP/1.1 200"), 0) << which << ": " << cut;
  }
  auto kept = client->Get(("/api/batch/" + id).c_str());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 200) << "a ranged or a cut download removed the run";
  auto output = client->Get(("/api/batch/" + id + "/output").c_str());
  ASSERT_TRUE(output);
  EXPECT_EQ(output->status, 200);
  EXPECT_TRUE(output->body == expected) << "the batch output differs from the plug-in's responses";
  EXPECT_NE(output->get_header_value("Content-Disposition").find("grouped.jsonl"),
            std::string::npos);
  auto report = client->Get(("/api/batch/" + id + "/report").c_str());
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, 200);
  EXPECT_NE(report->body.find("id=\"summary-data\""), std::string::npos);
  // Both downloaded whole: the run still stays until it is discarded (or
  // left alone long enough to expire).
  auto stays = client->Get(("/api/batch/" + id + "/output").c_str());
  ASSERT_TRUE(stays);
  EXPECT_EQ(stays->status, 200) << "a download removed the run";
  auto removed = client->Delete(("/api/batch/" + id).c_str());
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200);

  // The other run is untouched by all this, and goes when discarded.
  EXPECT_EQ(std::string(WaitForRun(*client, other)["State"].GetString()), "done");
  auto discarded = client->Delete(("/api/batch/" + other).c_str());
  ASSERT_TRUE(discarded);
  EXPECT_EQ(discarded->status, 200);
  auto after = client->Get(("/api/batch/" + other + "/output").c_str());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 404);

  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {"/api/batch/0123456789abcdef0123456789abcdef", 404},  // nobody's run
      {"/api/batch/../../etc/passwd", 404},
      {"/api/batch/" + id + "/summary", 404},
  };
  for (const Case& c : cases) {
    auto reply = client->Get(c.path.c_str());
    ASSERT_TRUE(reply) << c.path;
    EXPECT_EQ(reply->status, c.status) << c.path;
  }
  // A run zeb group refuses says why, and offers nothing to download.
  auto refused =
      client->Post("/api/batch?format=csv&mode=APC", "SpellId,Id,Id\nS1,E1,E1\n", "text/csv");
  ASSERT_TRUE(refused);
  ASSERT_EQ(refused->status, 202);
  rapidjson::Document refusedId;
  refusedId.Parse(refused->body.c_str());
  const rapidjson::Document failed = WaitForRun(*client, refusedId["Id"].GetString());
  EXPECT_EQ(std::string(failed["State"].GetString()), "failed");
  EXPECT_NE(std::string(failed["Message"].GetString()).find("the column Id appears twice"),
            std::string::npos)
      << failed["Message"].GetString();
  EXPECT_FALSE(failed["Output"].GetBool());
  EXPECT_EQ(std::string(failed["Message"].GetString()).find("zeb-serve-"), std::string::npos)
      << "a path of the server reached the page";

  // A run that completes but groups nothing because of its columns is no
  // "done": the page says so, and offers the output to see why.
  auto nothing =
      client->Post("/api/batch?format=csv&mode=APC", "SpellId,Id,Years\nS1,E1,54\n", "text/csv");
  ASSERT_TRUE(nothing);
  ASSERT_EQ(nothing->status, 202);
  rapidjson::Document nothingId;
  nothingId.Parse(nothing->body.c_str());
  const rapidjson::Document grouped = WaitForRun(*client, nothingId["Id"].GetString());
  EXPECT_EQ(std::string(grouped["State"].GetString()), "failed");
  EXPECT_TRUE(grouped.HasMember("NothingGrouped") && grouped["NothingGrouped"].GetBool());
  EXPECT_NE(std::string(grouped["Message"].GetString()).find("no episode of input.csv was grouped"),
            std::string::npos)
      << grouped["Message"].GetString();
  EXPECT_TRUE(grouped["Output"].GetBool());

  auto badFormat = client->Post("/api/batch?format=xlsx", "x", "application/octet-stream");
  ASSERT_TRUE(badFormat);
  EXPECT_EQ(badFormat->status, 400);
  EXPECT_NE(ErrorOf(badFormat->body).find("format=csv"), std::string::npos);
}

TEST(ServeBatchTest, UploadsAboveTheLimitAreRefused) {
  std::unique_ptr<ServeChild> server;
  const Status started =
      ServeChild::Start(BuildDir() + "/zeb", {"--tables", SampleTables(), "--max-upload", "1"},
                        SampleKeyEnv(), &server);
  ASSERT_TRUE(started.ok()) << started.message();
  // Refused from its declared length, before a byte of it is read.
  bool closed = false;
  const std::string answer =
      RawExchange(server->port(),
                  "POST /api/batch?format=jsonl HTTP/1.1\r\nHost: " + server->HostHeader() +
                      "\r\nContent-Length: " + std::to_string((1 << 20) + 1) + "\r\n\r\n",
                  0, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(answer.compare(0, 12, "HTTP/1.1 413"), 0) << answer;
  EXPECT_NE(answer.find("larger"), std::string::npos) << answer;
  EXPECT_EQ(server->Stop(), 0);
}

// The server folders under dir (zeb-serve-*), and the files in them.
std::vector<std::string> ServerFolders(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    found.push_back(std::filesystem::relative(entry.path(), dir).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A server killed outright (kill -9, or the kernel out of memory) leaves its
// folder; the next server started removes it and says so, and leaves the
// folder of a server still running alone.
TEST(ServeBatchTest, AKilledServersFolderIsRemovedByTheNext) {
  testing::TempDir tmp;
  auto env = SampleKeyEnv();
  env["TMPDIR"] = tmp.path();
  std::unique_ptr<ServeChild> killed, running;
  ASSERT_TRUE(
      ServeChild::Start(BuildDir() + "/zeb", {"--tables", SampleTables()}, env, &killed).ok());
  const std::vector<std::string> killedFolder = ServerFolders(tmp.path());
  ASSERT_EQ(killedFolder.size(), 1u);
  ASSERT_TRUE(
      ServeChild::Start(BuildDir() + "/zeb", {"--tables", SampleTables()}, env, &running).ok());
  EXPECT_EQ(running->banner().find("removed"), std::string::npos) << running->banner();
  std::vector<std::string> runningFolder = ServerFolders(tmp.path());
  ASSERT_EQ(runningFolder.size(), 2u);
  runningFolder.erase(std::find(runningFolder.begin(), runningFolder.end(), killedFolder[0]));
  // A run done but not downloaded.
  auto client = ClientOf(*killed);
  auto begun =
      client->Post("/api/batch?format=jsonl", ReadFile(SourceDir() + "/data/sample/spells.jsonl"),
                   "application/x-ndjson");
  ASSERT_TRUE(begun);
  ASSERT_EQ(begun->status, 202) << begun->body;
  rapidjson::Document run;
  run.Parse(begun->body.c_str());
  ASSERT_EQ(std::string(WaitForRun(*client, run["Id"].GetString())["State"].GetString()), "done");
  EXPECT_GT(ServerFolders(tmp.path()).size(), 2u);
  EXPECT_EQ(killed->Stop(SIGKILL), -1);
  std::unique_ptr<ServeChild> next;
  ASSERT_TRUE(
      ServeChild::Start(BuildDir() + "/zeb", {"--tables", SampleTables()}, env, &next).ok());
  // The running server's folder is still there, the killed one's is gone
  // with all it held, and the new server has its own.
  std::vector<std::string> after = ServerFolders(tmp.path());
  ASSERT_EQ(after.size(), 2u) << "what is left: " << ::testing::PrintToString(after);
  EXPECT_EQ(std::count(after.begin(), after.end(), runningFolder[0]), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), killedFolder[0]), 0);
  EXPECT_NE(next->banner().find("zeb serve: removed " + tmp.path() + killedFolder[0] +
                                ", left by a server that is no longer running\n"),
            std::string::npos)
      << next->banner();
  EXPECT_EQ(running->Stop(), 0);
  EXPECT_EQ(next->Stop(), 0);
  EXPECT_TRUE(ServerFolders(tmp.path()).empty());
}

// A connection to the server from a loopback address of its own (each
// stands for another client); -1 when it cannot be made.
int ConnectFrom(const char* source, int port) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (sock >= 0) close(sock);
    return -1;
  }
  timeval timeout{10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return sock;
}

// An upload from source: the status of its answer (0: none).
int UploadFrom(const char* source, const ServeChild& server, const std::string& body) {
  const int sock = ConnectFrom(source, server.port());
  if (sock < 0) return 0;
  const std::string request =
      "POST /api/batch?format=jsonl HTTP/1.1\r\nHost: " + server.HostHeader() +
      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  char answer[13] = {};
  const ssize_t n = recv(sock, answer, 12, MSG_WAITALL);
  close(sock);
  return n == 12 ? std::atoi(answer + 9) : 0;
}

size_t OpenFiles(pid_t pid) {
  size_t count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Slots for runs: a client (an address) takes at most half; a form upload
// is refused with 415 and leaks nothing; a mode that does not exist is
// refused before the file is stored.
TEST(ServeBatchTest, RunsAreSharedAmongClientsAndFormsAreRefused) {
  std::unique_ptr<ServeChild> server;
  ASSERT_TRUE(ServeChild::Start(BuildDir() + "/zeb",
                                {"--tables", SampleTables(), "--max-runs", "2"}, SampleKeyEnv(),
                                &server)
                  .ok());
  const std::string spells = ReadFile(SourceDir() + "/data/sample/spells.jsonl");
  auto client = ClientOf(*server);
  const size_t filesBefore = OpenFiles(server->pid());
  for (int i = 0; i < 5; ++i) {
    httplib::MultipartFormDataItems form = {
        {"file", spells, "spells.jsonl", "application/x-ndjson"}};
    auto reply = client->Post("/api/batch?format=jsonl", form);
    ASSERT_TRUE(reply) << "form " << i;
    EXPECT_EQ(reply->status, 415) << reply->body;
    EXPECT_NE(ErrorOf(reply->body).find("not as a form"), std::string::npos) << reply->body;
  }
  auto badMode = client->Post("/api/batch?format=csv&mode=XYZ", "SpellId,Id\n", "text/csv");
  ASSERT_TRUE(badMode);
  EXPECT_EQ(badMode->status, 400);
  EXPECT_NE(ErrorOf(badMode->body).find("its modes: APC, NAC"), std::string::npos) << badMode->body;
  // A refused upload's connection is closed after a short drain of what
  // the client still sends, so its descriptor may stay open a moment:
  // waited for, at most 50 times 0.1 s. A leak stays open for good.
  size_t filesAfter = OpenFiles(server->pid());
  for (int i = 0; i < 50 && filesAfter > filesBefore + 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    filesAfter = OpenFiles(server->pid());
  }
  EXPECT_LE(filesAfter, filesBefore + 1) << "the refused uploads left files open";

  // One client's upload under way (its body not all sent) holds its one
  // slot. It asks to continue, so that it is known to be taken (the server
  // says so once it has admitted it) before the client tries another.
  const int held = ConnectFrom("127.0.0.2", server->port());
  ASSERT_GE(held, 0);
  const std::string head =
      "POST /api/batch?format=jsonl HTTP/1.1\r\nHost: " + server->HostHeader() +
      "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(spells.size()) + "\r\n\r\n";
  ASSERT_EQ(send(held, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::string interim;
  char byte = 0;
  while (interim.find("\r\n\r\n") == std::string::npos && recv(held, &byte, 1, 0) == 1)
    interim += byte;  // SO_RCVTIMEO bounds each wait: 10 s
  ASSERT_EQ(interim.rfind("HTTP/1.1 100", 0), 0u) << interim;
  ASSERT_GT(send(held, spells.data(), 10, MSG_NOSIGNAL), 0);
  EXPECT_EQ(UploadFrom("127.0.0.2", *server, spells), 503) << "one client took a second slot";
  EXPECT_EQ(UploadFrom("127.0.0.3", *server, spells), 202) << "another client found no slot";
  close(held);
  EXPECT_EQ(server->Stop(), 0);
}

// True when the server has closed sock (nothing sent on it first), waiting
// at most 10 seconds for that; *answered: what it sent instead.
bool DroppedByServer(int sock, std::string* answered) {
  char chunk[512];
  for (;;) {
    const ssize_t n = recv(sock, chunk, sizeof chunk, 0);  // SO_RCVTIMEO: 10 s
    if (n == 0) return answered->empty();
    if (n < 0) return false;
    answered->append(chunk, static_cast<size_t>(n));
  }
}

// True while the server keeps sock open and has sent nothing on it.
bool StillOpen(int sock) {
  pollfd ready = {sock, POLLIN, 0};
  return poll(&ready, 1, 0) == 0;
}

// Connections that send nothing, or a byte now and then, hold no thread
// of the pool and are dropped at the header deadline (not renewed by each
// byte); a body that trickles is dropped likewise; past the bound on open
// connections a new one gets 503 at once; a flood of header lines gets 431.
TEST(ServeSlowClientsTest, SlowClientsAreBoundedAndDropped) {
  std::unique_ptr<ServeChild> server;
  ASSERT_TRUE(ServeChild::Start(BuildDir() + "/zeb",
                                {"--tables", SampleTables(), "--threads", "1", "--max-connections",
                                 "6", "--header-timeout", "2"},
                                SampleKeyEnv(), &server)
                  .ok());
  const std::string host = "Host: " + server->HostHeader() + "\r\n";
  std::vector<int> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(ConnectFrom("127.0.0.1", server->port()));
  const int trickling = ConnectFrom("127.0.0.1", server->port());
  const int slowBody = ConnectFrom("127.0.0.1", server->port());
  ASSERT_GE(*std::min_element(silent.begin(), silent.end()), 0);
  ASSERT_GE(std::min(trickling, slowBody), 0);
  const std::string bodyHead = "POST /api/group HTTP/1.1\r\n" + host +
                               "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
  ASSERT_EQ(send(slowBody, bodyHead.data(), bodyHead.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bodyHead.size()));

  // With more slow connections than the pool has threads, a call is still
  // answered, while they are all still open.
  {
    auto client = ClientOf(*server);
    const std::string request = SampleRequests().front();
    auto grouped = PostJson(*client, "/api/group", request);
    ASSERT_TRUE(grouped);
    EXPECT_EQ(grouped->status, 200) << grouped->body;
  }
  for (const int sock : silent) EXPECT_TRUE(StillOpen(sock)) << "dropped before the deadline";

  // The bound: 5 held here and one more makes 6; the next is refused.
  const int sixth = ConnectFrom("127.0.0.1", server->port());
  ASSERT_GE(sixth, 0);
  bool closed = false;
  std::string refused;
  for (int i = 0; i < 50; ++i) {  // until the client's closed connection has left the count
    refused =
        RawExchange(server->port(), "GET /api/schema HTTP/1.1\r\n" + host + "\r\n", 0, &closed);
    if (refused.compare(0, 12, "HTTP/1.1 503") == 0) break;
    usleep(20000);
  }
  EXPECT_EQ(refused.compare(0, 12, "HTTP/1.1 503"), 0) << refused;
  EXPECT_TRUE(closed);
  EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;
  EXPECT_NE(ErrorOf(refused.substr(refused.find("\r\n\r\n") + 4)).find("connections"),
            std::string::npos)
      << refused;
  close(sixth);

  // A byte every 100 ms (each well within any per-read timeout) still
  // meets the deadline; so does a body that trickles. Bounded: 10 s.
  const std::string header = "GET / HTTP/1.1\r\n" + host + "X-Slow: " + std::string(200, 'a');
  size_t sent = 0;
  bool tricklerDropped = false, bodyDropped = false;
  std::string bodyAnswer;
  for (int i = 0; i < 100 && !(tricklerDropped && bodyDropped); ++i) {
    if (!tricklerDropped) {
      tricklerDropped =
          send(trickling, header.data() + (sent++ % header.size()), 1, MSG_NOSIGNAL) < 0 ||
          !StillOpen(trickling);
    }
    if (!bodyDropped) {
      bodyDropped = send(slowBody, " ", 1, MSG_NOSIGNAL) < 0 || !StillOpen(slowBody);
    }
    usleep(100000);
  }
  EXPECT_TRUE(tricklerDropped) << "a client trickling its headers was kept past the deadline";
  EXPECT_TRUE(bodyDropped) << "a client trickling its body was kept";
  std::string answered;
  for (const int sock : silent) {
    answered.clear();
    EXPECT_TRUE(DroppedByServer(sock, &answered)) << answered;
    close(sock);
  }
  close(trickling);
  close(slowBody);

  // A header block past the bound, whatever the lines hold.
  std::string flood = "GET /api/schema HTTP/1.1\r\n" + host;
  for (int i = 0; flood.size() < (64 << 10); ++i)
    flood += "X-Flood-" + std::to_string(i) + ": " + std::string(100, 'x') + "\r\n";
  closed = false;
  const std::string tooMany = RawExchange(server->port(), flood + "\r\n", 0, &closed);
  EXPECT_EQ(tooMany.compare(0, 12, "HTTP/1.1 431"), 0) << tooMany.substr(0, 200);
  EXPECT_TRUE(closed);
  EXPECT_NE(tooMany.find("header block"), std::string::npos) << tooMany;
  // And the server still serves.
  auto client = ClientOf(*server);
  auto schema = client->Get("/api/schema");
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->status, 200);
  EXPECT_EQ(server->Stop(), 0);
}

// The id of a run begun by reply (202 {"Id":...}), or empty.
std::string RunId(const httplib::Result& reply) {
  if (!reply || reply->status != 202) return std::string();
  rapidjson::Document begun;
  begun.Parse(reply->body.c_str());
  return begun.IsObject() && begun.HasMember("Id") ? begun["Id"].GetString() : "";
}

// The options stored for an upload to come: their id, or empty.
std::string OptionsId(httplib::Client& client, const std::string& json) {
  auto reply = client.Post("/api/batch/options", json, "application/json");
  if (!reply || reply->status != 200) return std::string();
  rapidjson::Document stored;
  stored.Parse(reply->body.c_str());
  return stored["Options"].GetString();
}

// Columns to keep, a column map and an earlier run to compare with go with
// an upload; the run's report carries the file's uploaded name. Whatever
// the uploader writes reaches zeb group only as an option's value or in a
// file of a fixed name: no name or value of theirs becomes an option or a
// path, and what cannot be taken is refused before anything runs.
TEST(ServeBatchTest, UploadOptionsReachZebGroupAsValuesOnly) {
  testing::TempDir tmp;
  auto env = SampleKeyEnv();
  env["TMPDIR"] = tmp.path();
  std::unique_ptr<ServeChild> server;
  ASSERT_TRUE(
      ServeChild::Start(BuildDir() + "/zeb", {"--tables", SampleTables()}, env, &server).ok());
  auto client = ClientOf(*server);
  // An extract as a database gives it: the provider under another name,
  // and a patient number to carry along.
  std::istringstream sample(ReadFile(SourceDir() + "/data/sample/spells.csv"));
  std::string extract, line;
  for (int i = 0; i < 300 && std::getline(sample, line); ++i) {
    if (i == 0) {
      line.replace(line.find("PROCODET"), 8, "provider");
      extract += line + ",PatientNo\n";
    } else {
      extract += line + ",P" + std::to_string(i) + "\n";
    }
  }
  const std::string earlierId =
      RunId(client->Post("/api/batch?format=csv&mode=APC&name=march.csv&options=" +
                             OptionsId(*client, R"({"Columns":"provider,PROCODET\n"})"),
                         extract, "text/csv"));
  ASSERT_FALSE(earlierId.empty());
  ASSERT_EQ(std::string(WaitForRun(*client, earlierId)["State"].GetString()), "done");
  auto earlier = client->Get(("/api/batch/" + earlierId + "/report").c_str());
  ASSERT_TRUE(earlier && earlier->status == 200);
  EXPECT_NE(earlier->body.find("Run report: march.csv"), std::string::npos);

  std::string compare;
  AppendJsonString(&compare, earlier->body);  // the earlier run's report, as the page sends it
  const std::string options = OptionsId(
      *client, R"({"Keep":"PatientNo","Columns":"provider,PROCODET\n","Compare":)" + compare + "}");
  ASSERT_EQ(options.size(), 32u);
  const std::string id = RunId(client->Post(
      "/api/batch?format=csv&mode=APC&name=..%2F..%2Fapril%20extract.csv&options=" + options,
      extract, "text/csv"));
  ASSERT_FALSE(id.empty());
  const rapidjson::Document done = WaitForRun(*client, id);
  ASSERT_EQ(std::string(done["State"].GetString()), "done") << done["Message"].GetString();
  EXPECT_EQ(std::string(done["Name"].GetString()), "april extract.csv");
  EXPECT_EQ(std::string(done["Level"].GetString()), "success");
  auto output = client->Get(("/api/batch/" + id + "/output").c_str());
  ASSERT_TRUE(output && output->status == 200);
  EXPECT_NE(output->get_header_value("Content-Disposition").find("\"april extract.grouped.csv\""),
            std::string::npos)
      << output->get_header_value("Content-Disposition");
  const std::string header = output->body.substr(0, output->body.find('\n'));
  EXPECT_EQ(header.substr(header.rfind(',') + 1), "PatientNo") << header;
  EXPECT_NE(output->body.find(",P299\n"), std::string::npos);
  // Read by the map, the provider is blank only where the sample leaves it so.
  size_t blank = 0;
  for (size_t at = output->body.find("PROCODET: is blank"); at != std::string::npos;
       at = output->body.find("PROCODET: is blank", at + 1))
    ++blank;
  EXPECT_LT(blank, 30u) << "the map was not used";
  auto report = client->Get(("/api/batch/" + id + "/report").c_str());
  ASSERT_TRUE(report && report->status == 200);
  EXPECT_NE(report->body.find("Run report: april extract.csv"), std::string::npos);
  EXPECT_NE(report->body.find("Earlier run: march.csv"), std::string::npos);

  // Names and values that look like options stay names: the run fails on
  // a column the file lacks, and writes nowhere but its own folder.
  const std::string trap = OptionsId(*client, R"({"Keep":["--summary=/tmp/zeb-trap.json"]})");
  ASSERT_FALSE(trap.empty());
  const std::string trapped =
      RunId(client->Post("/api/batch?format=csv&mode=APC&name=--output%3Dtrap.csv&options=" + trap,
                         extract, "text/csv"));
  const rapidjson::Document failed = WaitForRun(*client, trapped);
  EXPECT_EQ(std::string(failed["State"].GetString()), "failed");
  EXPECT_NE(std::string(failed["Message"].GetString())
                .find("--output=trap.csv: line 1 (the header): the column to keep "
                      "--summary=/tmp/zeb-trap.json: the header has no such column"),
            std::string::npos)
      << failed["Message"].GetString();
  EXPECT_FALSE(std::filesystem::exists("/tmp/zeb-trap.json"));
  const std::set<std::string> fixedNames = {"output.csv", "summary.json", "report.html",
                                            "columns.csv", "compare.json"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(fixedNames.count(entry.path().filename().string()), 1u) << entry.path();
    }
  }

  struct Case {
    std::string what;
    httplib::Result reply;
    int status;
    std::string error;  // a part of it
  };
  Case refused[] = {
      {"a kept name with a line end",
       client->Post("/api/batch/options", R"({"Keep":["a\nb"]})", "application/json"), 400,
       "control character"},
      {"a map that is not one",
       client->Post("/api/batch/options", R"({"Columns":"provider\n"})", "application/json"), 400,
       "maps no column"},
      {"a summary that is not one",
       client->Post("/api/batch/options", R"({"Compare":"<html>"})", "application/json"), 400,
       "neither the report nor the summary"},
      {"options not sent as JSON",
       client->Post("/api/batch/options", R"({"Keep":"a"})", "text/plain"), 415, "as JSON"},
      {"options read with GET", client->Get("/api/batch/options"), 405, "takes POST"},
      {"an options id nobody was given",
       client->Post("/api/batch?format=csv&mode=APC&options=..%2F..%2Fetc%2Fpasswd", extract,
                    "text/csv"),
       400, "no such options"},
      {"columns to keep for JSON Lines",
       client->Post(
           "/api/batch?format=jsonl&options=" + OptionsId(*client, R"({"Keep":["PatientNo"]})"),
           "{}\n", "application/x-ndjson"),
       400, "for CSV files only"},
  };
  for (Case& c : refused) {
    ASSERT_TRUE(c.reply) << c.what;
    EXPECT_EQ(c.reply->status, c.status) << c.what << ": " << c.reply->body;
    EXPECT_NE(ErrorOf(c.reply->body).find(c.error), std::string::npos)
        << c.what << ": " << c.reply->body;
  }
  EXPECT_EQ(server->Stop(), 0);
}

TEST(ServeAccessTest, TokenGuardsTheApi) {
  const std::string token = "a-test-token-of-some-length";
  auto env = SampleKeyEnv();
  env["ZEB_SERVE_TOKEN"] = token;
  // The key file named relative to where zeb serve starts: the batch runs,
  // which work in folders of their own, still find it.
  const std::string keyFile = std::filesystem::relative(SampleKeyFile()).string();
  ASSERT_FALSE(keyFile.empty() || keyFile.front() == '/');
  std::unique_ptr<ServeChild> server;
  const Status started = ServeChild::Start(
      BuildDir() + "/zeb", {"--tables", SampleTables(), "--key-file", keyFile}, env, &server);
  ASSERT_TRUE(started.ok()) << started.message();
  EXPECT_EQ(server->banner().find(token), std::string::npos) << "a given token is not printed";
  struct Case {
    const char* name;
    httplib::Headers headers;
    const char* path;
    int status;
  };
  const Case cases[] = {
      {"no token", {}, "/api/schema", 401},
      {"wrong token", {{"Authorization", "Bearer not-the-token-at-all"}}, "/api/schema", 401},
      {"right token", {{"Authorization", "Bearer " + token}}, "/api/schema", 200},
      {"page without token", {}, "/", 200},
  };
  for (const Case& c : cases) {
    auto client = ClientOf(*server);
    auto reply = client->Get(c.path, c.headers);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name;
    if (c.status == 401) {
      EXPECT_EQ(reply->get_header_value("WWW-Authenticate"), "Bearer") << c.name;
    }
  }
  // Those who reach the server with its token learn the tables' folder
  // name and fingerprint from a batch run's report, not the server's path.
  auto client = ClientOf(*server);
  const httplib::Headers withToken = {{"Authorization", "Bearer " + token}};
  auto begun =
      client->Post("/api/batch?format=jsonl", withToken,
                   ReadFile(SourceDir() + "/data/sample/spells.jsonl"), "application/x-ndjson");
  ASSERT_TRUE(begun);
  ASSERT_EQ(begun->status, 202) << begun->body;
  rapidjson::Document run;
  run.Parse(begun->body.c_str());
  const std::string id = run["Id"].GetString();
  client->set_default_headers(withToken);
  const rapidjson::Document status = WaitForRun(*client, id);
  ASSERT_EQ(std::string(status["State"].GetString()), "done") << status["Message"].GetString();
  auto report = client->Get(("/api/batch/" + id + "/report").c_str());
  ASSERT_TRUE(report);
  ASSERT_EQ(report->status, 200);
  EXPECT_EQ(report->body.find(BuildDir()), std::string::npos)
      << "the server's path reached the report";
  EXPECT_NE(report->body.find("tables/sample-tables/ (the bundled sample tables)"),
            std::string::npos);
  EXPECT_EQ(server->Stop(), 0);
}

TEST(ServeCommandTest, RefusesWhatCannotBeServedSafely) {
  struct Case {
    std::vector<std::string> args;
    std::string exit;
    std::string tmpdir;  // TMPDIR, when not the test's
  };
  const Case cases[] = {
      {{"--listen", "localhost"}, "(exit 2)", ""},
      {{"--token", "secret-on-the-command-line"}, "(exit 2)", ""},
      {{"--port", "70000"}, "(exit 2)", ""},
      {{"--threads", "0"}, "(exit 2)", ""},
      {{"--tables", "/nonexistent-tables"}, "(exit 1)", ""},
      // No folder for uploads: found at the start, not at the first upload.
      {{"--tables", SampleTables()}, "(exit 2)", "/nonexistent-tmp"},
  };
  for (const Case& c : cases) {
    // ServeChild adds --listen 127.0.0.1 --port 0 first; the later option wins.
    std::unique_ptr<ServeChild> server;
    auto env = SampleKeyEnv();
    if (!c.tmpdir.empty()) env["TMPDIR"] = c.tmpdir;
    const Status started = ServeChild::Start(BuildDir() + "/zeb", c.args, env, &server);
    EXPECT_FALSE(started.ok()) << c.args.front();
    EXPECT_NE(started.message().find(c.exit), std::string::npos)
        << c.args.front() << ": " << started.message();
  }
}

}  // namespace
}  // namespace zeb
