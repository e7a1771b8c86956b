/*
 * Measures a child server's HTTP grouping rate beside the same calls made in-process, and how long
 * ordinary requests wait while slow clients hold connections. MeasureServe takes the plug-in's own
 * answers first, then drives both runs through RunShared, which deals out request numbers from one
 * atomic counter, and compares each answer received with the expected one. MeasureSlowClients has
 * its own threads, ended by a shared flag, and judges only whether answers come and how late. In
 * both, the child must be up before a client connects and is stopped after the clients are done.
 */
#include "bench/serve_bench.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "testing/serve_child.h"

namespace zeb::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Counts the processors this process may run on, which can be fewer than the machine has; 1 when
// that cannot be read.
int Cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs work(thread, next request index) on `threads` threads until `budget`
// requests are taken or the deadline passes, then finish(thread) on each;
// the number taken.
template <typename Work, typename Finish>
uint64_t RunShared(int threads, uint64_t budget, Clock::time_point deadline, Work work,
                   Finish finish) {
  std::atomic<uint64_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (;;) {
        // Hands each number to exactly one thread, so faster threads simply take more of them.
        const uint64_t i = next.fetch_add(1);
        // The deadline is looked at only between requests: one already started runs to its end, so
        // a run can last somewhat longer than the limit.
        if (i >= budget || Clock::now() > deadline) break;
        // A false from work ends this thread alone; the others go on taking requests.
        if (!work(t, i)) break;
      }
      finish(t);
    });
  }
  for (std::thread& thread : pool) thread.join();
  // Each thread draws one number past the budget before it stops, so the counter overshoots: 8
  // threads and a budget of 100 can leave it at 108, which counts as 100.
  return std::min<uint64_t>(next.load(), budget);
}

}  // namespace

Status MeasureServe(const LoadedPlugin& plugin, const std::string& zeb,
                    const std::string& tablesDir, const std::vector<std::string>& requests,
                    uint64_t budget, ServeFigure* figure) {
  // The tables must be in place before the expected answers are computed below.
  if (requests.empty() || !plugin.Prepare(tablesDir)) {
    return Status::Error("zeb serve figure: no requests, or the tables in " + tablesDir +
                         " do not prepare");
  }
  // With 4 processors the server gets 4 threads and 8 clients; with 16 it gets 8 and 16.
  figure->serverThreads = std::min(Cores(), 8);
  figure->clients = 2 * figure->serverThreads;
  std::vector<std::string> expected;
  // Computed on one thread and outside both timed runs; the threads below only read them.
  for (const std::string& request : requests) expected.push_back(plugin.Process(request));

  // In-process: CS_Process on as many threads as the server will have.
  std::vector<std::vector<char>> buffers(static_cast<size_t>(figure->serverThreads));
  // Counts wrong answers of both runs together, in-process and over HTTP.
  std::atomic<uint64_t> wrong{0};
  const Clock::time_point inStart = Clock::now();
  const uint64_t inDone = RunShared(
      figure->serverThreads, budget, inStart + std::chrono::seconds(30),
      [&](int t, uint64_t i) {
        std::string_view response;
        // The requests are reused in turn when the budget exceeds them: with 50 requests, number
        // 120 is request 20.
        const size_t r = i % requests.size();
        plugin.Process(requests[r].c_str(), &buffers[static_cast<size_t>(t)], &response);
        if (response != expected[r]) ++wrong;
        return true;
      },
      [](int) {});
  figure->inProcessRate = inDone / Seconds(inStart);

  // Over HTTP: the same requests from twice as many clients, each keeping
  // its connection.
  const std::map<std::string, std::optional<std::string>> env;
  signal(SIGPIPE, SIG_IGN);  // a connection the server closes must not end the benchmark
  std::unique_ptr<ServeChild> server;
  if (const Status started = ServeChild::Start(
          zeb, {"--tables", tablesDir, "--threads", std::to_string(figure->serverThreads)}, env,
          &server);
      !started.ok()) {
    return started;
  }
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int c = 0; c < figure->clients; ++c) {
    // Made before the clock starts, one per thread: client c is used by thread c alone, so it
    // needs no lock.
    auto client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_read_timeout(30);
    clients.push_back(std::move(client));
  }
  std::atomic<uint64_t> failed{0};
  const Clock::time_point httpStart = Clock::now();
  figure->requests = RunShared(
      figure->clients, budget, httpStart + std::chrono::seconds(30),
      [&](int c, uint64_t i) {
        const size_t r = i % requests.size();
        auto reply =
            clients[static_cast<size_t>(c)]->Post("/api/group", requests[r], "application/json");
        // The reply is empty when the exchange itself failed, so that is tested before the status.
        // Either way this client gives up, while a wrong body is only counted.
        if (!reply || reply->status != 200) {
          ++failed;
          return false;
        }
        if (reply->body != expected[r]) ++wrong;
        return true;
      },
      // A client done closes its connection at once: an idle kept
      // connection would hold a server thread until it times out.
      [&](int c) { clients[static_cast<size_t>(c)].reset(); });
  // Taken once all clients have finished but before the server is stopped, so shutting down is not
  // part of the rate.
  figure->httpSeconds = Seconds(httpStart);
  clients.clear();
  const int stopped = server->Stop();
  // Any one of the three spoils the figure, including a server that exits with a status other than
  // 0 after answering correctly.
  if (failed != 0 || wrong != 0 || stopped != 0) {
    return Status::Error("zeb serve figure: " + std::to_string(failed.load()) +
                         " requests unanswered, " + std::to_string(wrong.load()) +
                         " answered wrongly, exit " + std::to_string(stopped));
  }
  return Status();
}

// Status reports only whether the server could be started. Late or missing answers are a result,
// not an error, and are found in figure->answered and figure->seconds.
Status MeasureSlowClients(const std::string& zeb, const std::string& tablesDir,
                          const std::string& request, SlowClientFigure* figure) {
  signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<ServeChild> server;
  if (const Status started = ServeChild::Start(
          zeb, {"--tables", tablesDir, "--threads", std::to_string(figure->serverThreads)}, {},
          &server);
      !started.ok()) {
    return started;
  }
  // Uses a plain socket, since an HTTP client would send whole requests. Returns -1 when it cannot
  // connect, with the socket closed; the loops below leave such connections out.
  const auto open = [&server]() {
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server->port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock >= 0 && ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return sock;
    if (sock >= 0) close(sock);
    return -1;
  };
  // Both lists are complete before the trickler starts, which reads its list without a lock.
  std::vector<int> silent, trickling;
  for (int i = 0; i < figure->silent; ++i) {
    if (const int sock = open(); sock >= 0) silent.push_back(sock);
  }
  for (int i = 0; i < figure->trickling; ++i) {
    if (const int sock = open(); sock >= 0) trickling.push_back(sock);
  }
  std::atomic<bool> done{false};
  // The trickling clients: a byte of an endless header every half second.
  std::thread trickler([&] {
    const std::string header = "GET / HTTP/1.1\r\nHost: " + server->HostHeader() + "\r\nX-Slow: ";
    for (size_t sent = 0; !done; ++sent) {
      // After the real header text come endless letters of the X-Slow value, so the blank line
      // that would end the headers is never sent.
      const char byte = sent < header.size() ? header[sent] : 'a';
      // MSG_NOSIGNAL turns a connection closed by the server into an ignored error instead of a
      // signal.
      for (const int sock : trickling) send(sock, &byte, 1, MSG_NOSIGNAL);
      // The half second is slept in five slices, so that done is noticed within about 100 ms.
      for (int i = 0; i < 5 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<std::thread> pollers;
  for (int p = 0; p < figure->pollers; ++p) {
    pollers.emplace_back([&] {
      httplib::Client poller("127.0.0.1", server->port());
      poller.set_keep_alive(true);
      poller.set_read_timeout(60);
      while (!done) {
        poller.Get("/api/schema");
        for (int i = 0; i < 4 && !done; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all of them under way
  figure->answered = true;
  figure->seconds = 0;
  for (int c = 0; c < figure->calls; ++c) {
    // A new client each time, so every call has to get a fresh connection accepted past the ones
    // being held.
    httplib::Client client("127.0.0.1", server->port());
    client.set_connection_timeout(60);
    client.set_read_timeout(60);
    const Clock::time_point start = Clock::now();
    auto reply = client.Post("/api/group", request, "application/json");
    // Keeps the worst call, with failed ones counted up to the moment they gave up: 0.02, 1.5 and
    // 0.03 seconds give 1.5.
    figure->seconds = std::max(figure->seconds, Seconds(start));
    // Once false it stays false, whatever later calls bring.
    figure->answered = figure->answered && reply && reply->status == 200;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The threads are joined before any socket is closed, as the trickler still sends on them, and
  // before the server is stopped, as the pollers still ask it.
  done = true;
  trickler.join();
  for (std::thread& poller : pollers) poller.join();
  for (const int sock : silent) close(sock);
  for (const int sock : trickling) close(sock);
  server->Stop();
  return Status();
}

}  // namespace zeb::bench
