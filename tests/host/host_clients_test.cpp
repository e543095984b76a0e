// Slow and hostile clients: deadlines, refusals decided on the header, memory, HTTP features
// the API does not offer, the cap on connections, file work off the connections' thread, and
// stopping with connections in flight.

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace host_test {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t open_descriptors(pid_t pid) {
  const auto entries = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
  return static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

using HostClients = HostFixture;

TEST_F(HostClients, SlowConnectionsHoldUpNoOneAndAreCutAtTheirDeadlines) {
  put("notes.txt", "one\n");
  put("big.txt", std::string(32 << 20, 'b'));
  start();
  const int port = host->port();
  const std::string read_notes =
      http_request("POST", "/api/files/read", {authorization()}, R"({"path": "notes.txt"})");

  RawClient reader(port);  // asks for 32 MiB and takes none of it
  ASSERT_TRUE(reader.send(
      http_request("POST", "/api/files/read", {authorization()}, R"({"path": "big.txt"})")));
  // Its file work done, so that the requests below do not queue behind it.
  ASSERT_TRUE(reader.readable(120s));
  const auto answering = Clock::now();

  struct Slow {
    RawClient socket;
    std::string request;
    std::size_t sent = 0;
    Clock::time_point since{};  // when its deadline began: connected, or its header sent
    std::optional<Clock::time_point> cut_at;
  };
  std::vector<Slow> slow;
  for (int i = 0; i < 64; ++i) {  // a header byte at a time
    const auto connecting = Clock::now();
    slow.push_back({RawClient(port), read_notes, 0, connecting});
  }
  for (int i = 0; i < 4; ++i) {  // the header whole, then a body byte at a time
    Slow client{RawClient(port), http_request("POST", "/api/files/write", {authorization()},
                                              R"({"path": "slow.txt", "content": "never whole"})")};
    client.sent = client.request.find("\r\n\r\n") + 4;
    ASSERT_TRUE(client.socket.send(std::string_view(client.request).substr(0, client.sent)));
    client.since = Clock::now();
    slow.push_back(std::move(client));
    std::this_thread::sleep_for(300ms);
  }
  const auto opened = slow.front().since;

  // Normal requests meanwhile, well before any slow connection can be cut: each must be
  // answered before the first one is, or the slow ones held it up.
  std::vector<std::string> errors;
  std::vector<Clock::time_point> answered;
  std::thread normal([&] {
    while (Clock::now() - opened < 5s) {
      const RawAnswer answer = send_raw(port, read_notes);
      answered.push_back(Clock::now());
      if (answer.status != 200) errors.push_back(answer.head + "\n" + answer.body);
      std::this_thread::sleep_for(100ms);
    }
  });

  auto next_byte = opened + 2s;
  for (std::size_t cut = 0; cut < slow.size() && Clock::now() - opened < 120s;) {
    const bool send_now = Clock::now() >= next_byte;
    if (send_now) next_byte += 2s;
    for (Slow& client : slow) {
      if (client.cut_at) continue;
      EXPECT_EQ(client.socket.receive(0ms), "") << "a connection cut for slowness gets no answer";
      bool closed = client.socket.closed_by_server();
      if (!closed && send_now && client.sent < client.request.size())
        closed = !client.socket.send(std::string_view(client.request).substr(client.sent++, 1));
      if (closed) {
        client.cut_at = Clock::now();
        ++cut;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  normal.join();

  const auto allowance = this->allowance();
  auto first_cut = Clock::time_point::max();
  for (const Slow& client : slow) {
    ASSERT_TRUE(client.cut_at) << "a slow connection stayed open for 120 s";
    first_cut = std::min(first_cut, *client.cut_at);
    EXPECT_GE(*client.cut_at - client.since, 10s);
    EXPECT_LE(*client.cut_at - client.since, 10s + allowance);
  }
  EXPECT_EQ(errors, std::vector<std::string>{});
  ASSERT_FALSE(answered.empty());
  EXPECT_LT(answered.back(), first_cut) << "a normal request waited for the slow ones";
  // Reading only now, after the answer's deadline: what the host had written by then.
  std::this_thread::sleep_until(answering + 10s + allowance);
  const std::string received = reader.receive(10s);
  EXPECT_TRUE(reader.closed_by_server());
  EXPECT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_LT(received.size(), std::size_t{32} << 20);
  stop();
}

TEST_F(HostClients, UnauthenticatedBigBodiesAreRefusedUnreadWithoutGrowingMemory) {
  start();  // the default limit: 64 MiB bodies are allowed to authenticated requests
  const std::string request =
      http_request("POST", "/api/files/write", {{"Authorization", "Bearer wrong"}},
                   std::string(std::size_t{64} << 20, 'x'));
  ASSERT_EQ(send_raw(host->port(), http_request("POST", "/api/files/write", {}, "{}")).status, 401);
  const long before = host->peak_memory_kib();
  std::atomic<int> refused = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      const RawAnswer answer = send_raw(host->port(), request);
      if (answer.status == 401 && answer.body == R"({"error":"Missing or invalid bearer token"})")
        ++refused;
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(refused, 8);
  // A few kilobytes each at most; the bodies would be 512 MiB.
  EXPECT_LT(host->peak_memory_kib() - before, 8 * 64);
  stop();
}

TEST_F(HostClients, BodiesCheapToSendButCostlyToHoldAreRefusedEarly) {
  start_with_a_change();
  const std::string head = R"({"path": "a.txt", "content": "x", "n": )";
  std::string zeros = "[0";
  for (int i = 0; i < 4'000'000; ++i) zeros += ",0";
  std::string members = R"({"path": "a.txt", "content": "x")";
  for (int i = 0; i < 2'000'000; ++i) members += R"(,"m":0)";
  const std::string too_complex = "The request body is too complex: ";
  std::vector<Refusal> rows;
  for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
           {"deep", head + std::string(16 << 20, '[') + std::string(16 << 20, ']') + "}"},
           {"just too deep", head + std::string(64, '[') + std::string(64, ']') + "}"},
           {"many values", head + zeros + "]}"},
           {"many members", members + "}"},
       }) {
    rows.push_back({name, file_request("write", body), 400, "", too_complex});
  }
  const long before = host->peak_memory_kib();
  expect_refused(rows);
  // The largest body is 32 MiB; parsed whole it took over 800 MiB.
  EXPECT_LT(host->peak_memory_kib() - before, 160 * 1024);
  stop();
}

TEST_F(HostClients, RefusalsComeFromTheHeaderWithoutWaitingForTheBody) {
  start_with_a_change({"--max-body", "1000"});
  const std::string post = "POST /api/files/write HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string token = "Authorization: Bearer " + host->token() + "\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  const std::string chunk = "200\r\n" + std::string(512, 'x') + "\r\n";
  // No request is complete: a host that waited for the rest would answer none of them.
  expect_refused({
      {"a length over the limit", post + token + "Content-Length: 1099511627776\r\n\r\n", 413},
      {"a chunk over the limit", post + token + chunked + "100000\r\nxxx", 413},
      {"chunks passing the limit", post + token + chunked + chunk + chunk, 413},
      {"no token", post + "Content-Length: 500\r\n\r\n{", 401},
      {"no token, chunked", post + chunked + "5\r\nab", 401},
      {"no token, waiting for 100 Continue",
       post + "Expect: 100-continue\r\nContent-Length: 500\r\n\r\n", 401},
      {"a wrong token and a huge length",
       post + "Authorization: Bearer x\r\nContent-Length: 1099511627776\r\n\r\n", 401},
      {"a header over its limit", post + token + "X-Pad: " + std::string(9000, 'p') + "\r\n", 431},
  });

  // With the token, 100 Continue comes first and then the answer.
  const std::string body = R"({"path": "a.txt", "content": "x"})";
  const RawAnswer continued = send_raw(
      host->port(), post + token + "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(continued.status, 100);
  EXPECT_EQ(continued.body.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << continued.body;
  EXPECT_EQ(home_file("a.txt"), "x");
  stop();
}

TEST_F(HostClients, RangesCompressionAndPipelinesGetNothingSpecial) {
  put("notes.txt", std::string(100000, 'n'));
  start();
  const std::string read = R"({"path": "notes.txt"})";
  const RawAnswer plain =
      send_raw(host->port(), http_request("POST", "/api/files/read", {authorization()}, read));
  ASSERT_EQ(plain.status, 200);
  std::string ranges = "bytes=0-";
  for (int i = 0; i < 1999; ++i) ranges += ",0-";

  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  for (const Case& row : std::vector<Case>{
           {"2000 ranges", {authorization(), {"Range", ranges}}, 200},
           {"ranges without the token", {{"Range", ranges}}, 401},
           {"compression asked for", {authorization(), {"Accept-Encoding", "gzip, br"}}, 200},
       }) {
    const RawAnswer answer =
        send_raw(host->port(), http_request("POST", "/api/files/read", row.headers, read));
    EXPECT_EQ(answer.status, row.status) << row.what;
    EXPECT_EQ(answer.head.find("Content-Range"), std::string::npos) << row.what;
    EXPECT_EQ(answer.head.find("Content-Encoding"), std::string::npos) << row.what;
    EXPECT_EQ(answer.body,
              row.status == 200 ? plain.body : R"({"error":"Missing or invalid bearer token"})")
        << row.what;
  }

  // Requests sent together are answered one after the other, each answer whole; the answer
  // to HEAD has no body.
  const std::string token = "Authorization: Bearer " + host->token() + "\r\n";
  const RawAnswer pipelined = send_raw(
      host->port(),
      "HEAD /api/whoami HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "POST /api/files/read HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
          token + "Content-Length: " + std::to_string(read.size()) + "\r\n\r\n" + read +
          "GET /api/whoami HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + token + "\r\n");
  EXPECT_EQ(pipelined.status, 405);
  std::vector<int> statuses;
  std::vector<std::string> bodies;
  std::string rest = pipelined.head + "\r\n\r\n" + pipelined.body;
  while (rest.rfind("HTTP/1.1 ", 0) == 0) {
    statuses.push_back(std::stoi(rest.substr(9, 3)));
    const std::size_t head_end = rest.find("\r\n\r\n") + 4;
    const std::size_t length =
        bodies.empty() ? 0 : std::stoul(rest.substr(rest.find("Content-Length: ") + 16));
    bodies.push_back(rest.substr(head_end, length));
    rest.erase(0, head_end + length);
  }
  ASSERT_EQ(statuses, (std::vector<int>{405, 200, 200})) << rest;
  EXPECT_TRUE(bodies[1] == plain.body) << bodies[1].size() << " bytes";
  EXPECT_EQ(bodies[2].rfind("{\"terminal_id\":", 0), 0u) << bodies[2];
  EXPECT_EQ(rest, "");
  stop();
}

TEST_F(HostClients, AtTheCapSilentConnectionsMakeRoomAndBusyOnesWaitTheirTurn) {
  start();
  const int port = host->port();
  const std::size_t before = open_descriptors(host->pid());
  // How many connections the host holds once at least `count` are open, or after 10 s.
  const auto held_once = [&](std::size_t count) {
    const auto began = Clock::now();
    while (open_descriptors(host->pid()) < before + count && Clock::now() - began < 10s)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    return open_descriptors(host->pid()) - before;
  };

  // Connections that send nothing keep no one out: the longest waiting one is closed.
  std::vector<RawClient> silent;
  for (int i = 0; i < 256 + 16; ++i) silent.emplace_back(port);
  const std::size_t held = held_once(255);  // one place is kept for the next to come
  EXPECT_GE(held, 255u);
  EXPECT_LE(held, 256u);
  // Answered while the silent ones are still held: room was made for it, not left by their
  // deadlines.
  EXPECT_EQ(send_raw(port, whoami_request()).status, 200);
  EXPECT_GE(open_descriptors(host->pid()) - before, 250u) << "held out by silent connections";
  silent.clear();

  // Connections with a request in hand keep their places; a new one waits in the queue.
  std::vector<RawClient> busy;
  for (int i = 0; i < 256; ++i) {
    busy.emplace_back(port);
    ASSERT_TRUE(
        busy.back().send("POST /api/files/write HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer " +
                         host->token() + "\r\nContent-Length: 100\r\n\r\n{"));
  }
  EXPECT_EQ(held_once(256), 256u);
  auto whoami = std::async(std::launch::async, [&] { return send_raw(port, whoami_request()); });
  EXPECT_EQ(whoami.wait_for(500ms), std::future_status::timeout) << "served past the cap";
  busy.clear();
  ASSERT_EQ(whoami.wait_for(120s), std::future_status::ready);
  EXPECT_EQ(whoami.get().status, 200);
  stop();
}

TEST_F(HostClients, RunningOutOfDescriptorsDoesNotEndTheHost) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need descriptors";
#endif
  put("notes.txt", "one\n");
  start();
  const rlimit few{48, 48};
  ASSERT_EQ(::prlimit(host->pid(), RLIMIT_NOFILE, &few, nullptr), 0);
  {
    std::vector<RawClient> flood;
    for (int i = 0; i < 200; ++i) flood.emplace_back(host->port());
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(post("read", R"({"path": "notes.txt"})").status, 200);
  EXPECT_EQ(send(whoami_request()).status, 200);
  stop();
}

// A home whose search takes a while: files of one-character lines, 64 MiB (16 MiB in the
// slower sanitizer builds).
class HostBusy : public HostClients {
 protected:
  fs::path temp_parent() const override {
    if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    return HostFixture::temp_parent();
  }
  void SetUp() override {
    HostClients::SetUp();
    std::string lines;
    for (std::size_t i = 0; i < (std::size_t{8} << 20) - 1; ++i) lines += "x\n";
#if defined(__SANITIZE_ADDRESS__)
    const int file_count = 1;
#else
    const int file_count = 4;
#endif
    for (int f = 0; f < file_count; ++f) put("lines" + std::to_string(f) + ".txt", lines);
  }
  std::string search_request() const {
    return http_request("POST", "/api/files/search", {authorization()},
                        R"({"pattern": "never there"})");
  }
};

TEST_F(HostBusy, ALongSearchHoldsUpNoOtherConnection) {
  start();
  auto began = Clock::now();
  ASSERT_EQ(send(search_request()).status, 200);
  const auto alone = Clock::now() - began;

  auto search = std::async(std::launch::async, [&] {
    const int status = send(search_request()).status;
    return std::pair{status, Clock::now()};
  });
  std::this_thread::sleep_for(alone / 4);  // the search is under way
  EXPECT_EQ(send(whoami_request()).status, 200);
  EXPECT_EQ(send(http_request("GET", "/api/whoami", {}, "")).status, 401);
  const auto answered = Clock::now();
  const auto [status, searched] = search.get();
  EXPECT_EQ(status, 200);
  EXPECT_LT(answered, searched) << "whoami waited for the search";
  stop();
}

TEST_F(HostBusy, SmallReadsAndWritesGoPastSearches) {
  put("small.txt", "tiny\n");
  start();
  // More than there are threads for file work.
  std::vector<std::future<std::pair<int, Clock::time_point>>> searches;
  for (int i = 0; i < 6; ++i) {
    searches.push_back(std::async(std::launch::async, [&] {
      const int status = send(search_request()).status;
      return std::pair{status, Clock::now()};
    }));
  }
  std::this_thread::sleep_for(200ms);  // every search under way or waiting its turn
  EXPECT_EQ(post("read", R"({"path": "small.txt"})").text("content"), "tiny\n");
  EXPECT_EQ(post("write", R"({"path": "small.txt", "content": "small\n"})").status, 200);
  const auto answered = Clock::now();
  for (auto& search : searches) {
    const auto [status, searched] = search.get();
    EXPECT_EQ(status, 200);
    EXPECT_LT(answered, searched) << "the read and the write waited for a search";
  }
  stop();
}

TEST_F(HostBusy, SigtermStopsWithoutWaitingForConnectionsInFlight) {
  start();
  // Each of these would end by a deadline 10 s after it began: the host must not wait for one.
  const auto opened = Clock::now();
  std::vector<RawClient> in_flight;
  for (int i = 0; i < 16; ++i) {  // in the middle of a header
    in_flight.emplace_back(host->port());
    ASSERT_TRUE(in_flight.back().send("POST /api/files/read HTTP/1.1\r\nHost: 127"));
  }
  in_flight.emplace_back(host->port());  // in the middle of a body
  const std::string write = http_request("POST", "/api/files/write", {authorization()},
                                         R"({"path": "a.txt", "content": "x"})");
  ASSERT_TRUE(in_flight.back().send(write.substr(0, write.size() - 5)));
  in_flight.emplace_back(host->port());  // searching
  ASSERT_TRUE(in_flight.back().send(search_request()));
  std::this_thread::sleep_for(300ms);

  EXPECT_EQ(host->stop(SIGTERM), 0);
  EXPECT_LT(Clock::now(), opened + 10s) << "waited for a connection's deadline";
  host.reset();
  EXPECT_FALSE(fs::exists(home / "a.txt"));
}

}  // namespace
}  // namespace host_test
