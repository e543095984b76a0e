/*
 * Checks the test server from the client's side, over real loopback sockets. Most cases start a
 * server, script its reply, send raw bytes with RawClient and compare both the answer and the
 * recorded request with the expected bytes. Others cover broken requests, replies sent without
 * reading a request, IPv6, and stopping while a connection is busy. Recorded requests are checked
 * after the client has its answer, which is sound because the server records before it replies.
 */
#include "tests/support/test_server.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/raw_client.hpp"

namespace test_support {
namespace {

using namespace std::chrono_literals;

struct Exchange {
  std::string name;
  std::string request;
  std::string body;
};

TEST(TestServer, RecordsRequestBytesExactlyAndAnswersWithTheScriptedBytes) {
  // The length is given because the text contains a NUL, where a plain literal would end. The
  // blank line inside the body must not be taken for the end of the headers.
  const std::string binary_body("a\0b\r\n\r\nc\xff", 9);
  // In the chunked case sizes are hexadecimal: 4 bytes plus 1a, that is 26, make a body of 30. The
  // chunk extension and the trailer must appear in raw() but not in the body.
  const Exchange cases[] = {
      {"no body", "GET /api/whoami HTTP/1.1\r\nHost: h\r\n\r\n", ""},
      {"content length", "POST /x HTTP/1.1\r\nContent-Length: 9\r\n\r\n" + binary_body,
       binary_body},
      {"chunked",
       "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
       "4;name=value\r\nabcd\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nTrailer: t\r\n\r\n",
       "abcdabcdefghijklmnopqrstuvwxyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Reply reply = http_reply(201, "Created", "{\"ok\": true}");
    server.reply(reply);
    RawClient client(server.port());
    ASSERT_TRUE(client.send(c.request));
    EXPECT_EQ(client.receive(), reply.bytes);
    EXPECT_TRUE(client.closed_by_server());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw(), c.request);
    EXPECT_EQ(requests[0].body, c.body);
  }
}

TEST(TestServer, ParsesRequestLineAndHeadersInOrder) {
  TestServer server;
  RawClient client(server.port());
  // Blanks around "first" are trimmed, while the names keep their case and order. header("X-ONE")
  // matches both X-One and x-one and must return the first.
  ASSERT_TRUE(client.send(
      "PUT /a/b?c=d HTTP/1.1\r\nX-One:  first \r\nContent-Length: 2\r\nx-one: second\r\n\r\nhi"));
  client.receive();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, "/a/b?c=d");
  EXPECT_EQ(request.version, "HTTP/1.1");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(request.headers,
            (Headers{{"X-One", "first"}, {"Content-Length", "2"}, {"x-one", "second"}}));
  EXPECT_EQ(request.header("X-ONE"), "first");
  EXPECT_EQ(request.header("Missing"), std::nullopt);
}

TEST(TestServer, AnswersEachConnectionInTurn) {
  TestServer server;
  EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()));
  // Echoing the target into the body ties each answer to its own request.
  server.reply([](const RecordedRequest& request) { return json_reply(request.target); });
  for (std::string target : {"/1", "/2", "/3"}) {
    RawClient client(server.port());
    ASSERT_TRUE(client.send("GET " + target + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(client.receive(), json_reply(target).bytes);
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, "/3");
  EXPECT_EQ(server.connections(), 3u);
}

TEST(TestServer, CountsButDoesNotRecordIncompleteOrBrokenRequests) {
  // The first four break off early: nothing at all, no blank line, 3 of 10 body bytes, 2 of 5
  // chunk bytes. The last is sent whole but has "XY" where the line break after the chunk belongs.
  const std::string incomplete[] = {
      "",
      "GET / HTTP/1.1\r\nHost: h\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY0\r\n\r\n",
  };
  TestServer server;
  for (const auto& request : incomplete) {
    SCOPED_TRACE(request);
    RawClient client(server.port());
    ASSERT_TRUE(client.send(request));
    // Without the half-close the server would go on waiting for the rest of the truncated
    // requests.
    client.finish_sending();
    EXPECT_EQ(client.receive(), "");
    EXPECT_TRUE(client.closed_by_server());
  }
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(server.connections(), std::size(incomplete));
}

TEST(TestServer, CanAnswerWithoutReadingTheRequest) {
  ServerOptions options;
  options.read_request = false;
  TestServer server(options);
  const std::string answer = "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\n";
  server.reply(Reply{answer});
  {
    RawClient silent(server.port());
    // This client sends nothing, so the answer cannot depend on a request.
    EXPECT_EQ(silent.receive(), answer);
  }
  {
    // A client still sending after the answer must not meet a reset: it could
    // then fail its write before it ever reads the answer.
    RawClient sender(server.port());
    EXPECT_EQ(sender.receive(), answer);
    // The server has only shut down its sending side here. It still reads and discards input in
    // close_gracefully(), which is why the 4 MiB below can be sent.
    EXPECT_TRUE(sender.closed_by_server());
    EXPECT_TRUE(sender.send(std::string(4 << 20, 'x')));
  }
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(server.connections(), 2u);
}

TEST(TestServer, ServesOverIpv6) {
  ServerOptions options;
  options.ipv6 = true;
  TestServer server(options);
  EXPECT_EQ(server.base_url(), "http://[::1]:" + std::to_string(server.port()));
  RawClient client(server.port(), true);
  ASSERT_TRUE(client.send("GET / HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(client.receive(), json_reply("{}").bytes);
}

TEST(TestServer, StopsPromptlyWhateverItsConnectionsAreDoing) {
  struct Case {
    std::string name;
    Reply reply;
    bool send_request;
    std::string before_stop;  // what the client has received while the server still runs
  };
  // Promises 5 body bytes and delivers 3, so the client can tell that the answer is unfinished.
  const std::string hello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel";
  // The workers sit in three different waits: a blocked read, ended by shutting down the socket,
  // the 60 s delay and the endless stall, both ended by the stop pipe.
  const Case cases[] = {
      {"waiting for a request", Reply{hello}, false, ""},
      {"delaying its answer", Reply{hello, Reply::After::close, 60s}, true, ""},
      {"stalled after part of an answer", Reply{hello, Reply::After::stall}, true, hello},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_unique<TestServer>();
    server->reply(c.reply);
    RawClient client(server->port());
    if (c.send_request) {
      ASSERT_TRUE(client.send("GET / HTTP/1.1\r\n\r\n"));
    }
    // Waits generously for the first bytes, so a slow machine does not fail the 300 ms receive
    // below.
    if (!c.before_stop.empty()) {
      ASSERT_TRUE(client.readable(60s));
    }
    EXPECT_EQ(client.receive(300ms), c.before_stop);
    // Silence alone must not count as a close; the connection has to be open still when the server
    // is stopped.
    EXPECT_FALSE(client.closed_by_server());

    auto started = std::chrono::steady_clock::now();
    // The destructor joins the worker threads, so the time it takes shows whether they woke up.
    // The limit of 30 s is half the scripted delay.
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "waited out the 60 s delay";
    // Once the server is gone, the client must see the end of the stream.
    client.receive(1s);
    EXPECT_TRUE(client.closed_by_server());
  }
}

}  // namespace
}  // namespace test_support
