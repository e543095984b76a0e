/*
 * Runs the tool against a local server that sends prepared bytes, and compares the request, the
 * output and the exit status with exact expectations. Cases that fit one request and one reply are
 * `ToolCase` rows handed to `check`. Tests that need a second server, a special URL or a count of
 * connections fill in `RunOptions` and call `run_at` themselves, then ask the server what reached
 * it. The replies are often raw HTTP, so that a broken header, length or chunk arrives just as
 * written.
 */
#include <gtest/gtest.h>

#include <utility>

#include "tests/behaviour/tool_case.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using behaviour::answer;
using behaviour::check;
using behaviour::run_at;
using behaviour::ToolCase;
using test_support::http_reply;
using test_support::Reply;
using test_support::RunOptions;
using test_support::TestServer;

// Ends each connection error expected below, after the line that names the cause.
const std::string not_running = "Is DULMA running?\n";

TEST(Request, IsOnePostWithTheTokenAndExactJson) {
  TestServer server;
  server.reply(answer(R"({"message": "ok"})"));
  RunOptions options;
  options.args = {"restore", "notes/caf\xc3\xa9 \"\xf0\x9f\x98\x80\".txt"};
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.status, 0);
  auto requests = server.requests();
  // Fatal, unlike the checks around it: with no request, `requests[0]` below would read past the
  // end.
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/files/restore");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.body, R"({"path": "notes/caf\u00e9 \"\ud83d\ude00\".txt"})");
  EXPECT_EQ(request.header("Authorization"), "Bearer " + behaviour::token);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
  EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(request.header("Connection"), "close");
  // `rfind` with position 0 tests for a prefix and leaves the version after the slash open. A
  // missing header becomes "", where the prefix is not found, so the check fails.
  EXPECT_EQ(request.header("User-Agent").value_or("").rfind("dulma-api/", 0), 0u);
}

// The API path, with its own leading slash, is added to the base URL without tidying: a base
// ending in "/" gives "//api/files/read". The results of the runs are ignored, as the request
// targets alone matter here.
TEST(Request, BaseUrlIsJoinedAsWritten) {
  TestServer server;
  for (std::string suffix : {"/", "/prefix"}) {
    RunOptions options;
    options.args = {"read", "x"};
    run_at(server.base_url() + suffix, options);
  }
  // Both runs went to the same server, one after the other, so the requests stand in the order of
  // the suffixes.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "//api/files/read");
  EXPECT_EQ(requests[1].target, "/prefix/api/files/read");
}

// The key travels in the JSON body as `_key`, after the command's own members. These rows fix what
// counts as a key: the file's text without the whitespace around it.
TEST(DeveloperKey, IsAppendedWhenTheFileHoldsOne) {
  const Reply ok = answer(R"({"message": "m"})");
  check({.name = "trimmed key after the path",
         .args = {"restore", "/etc/x"},
         .reply = ok,
         .dev_key_file = "\n  " + behaviour::dev_key + " \r\n",
         .body = R"({"path": "/etc/x", "_key": ")" + behaviour::dev_key + "\"}",
         .out = "m\n"});
  // Nothing is left after trimming, so the body must equal that of the next case, which has no
  // file: no `_key` member at all, rather than an empty one.
  check({.name = "whitespace only",
         .args = {"restore", "x"},
         .reply = ok,
         .dev_key_file = " \n\t ",
         .body = R"({"path": "x"})",
         .out = "m\n"});
  check({.name = "no file",
         .args = {"restore", "x"},
         .reply = ok,
         .body = R"({"path": "x"})",
         .out = "m\n"});
  // The mark's three bytes are not whitespace, so trimming alone would leave them in front of the
  // key.
  check({.name = "a byte-order mark before the key",
         .args = {"restore", "x"},
         .reply = ok,
         .dev_key_file = "\xEF\xBB\xBF" + behaviour::dev_key + "\r\n",
         .body = R"({"path": "x", "_key": ")" + behaviour::dev_key + "\"}",
         .out = "m\n"});
  check({.name = "non-ASCII key",
         .args = {"restore", "x"},
         .reply = ok,
         .dev_key_file = "cl\xc3\xa9-1234",
         .body = R"({"path": "x", "_key": "cl\u00e9-1234"})",
         .out = "m\n"});
}

// A missing key file is fine, but one that exists and cannot be read must stop the run, or the
// request would go out silently without its key.
TEST(DeveloperKey, AKeyFileThatCannotBeReadStopsTheRun) {
  test_support::TempDir home;
  // A folder where the file should be makes reading fail for every user, root included, which
  // taking away permissions would not.
  std::filesystem::create_directories(home.path() / ".dulma" / "dev_key");
  TestServer server;
  RunOptions options;
  options.args = {"read", "x"};
  options.env["HOME"] = home.path().string();
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.err, "Error: cannot read the developer key file " +
                            test_support::path_as_tool_shows(home.path() / ".dulma/dev_key") +
                            ": Is a directory\n");
  EXPECT_EQ(result.status, 1);
  // The key is read before the tool connects, so the server sees nothing, not even an opened
  // connection.
  EXPECT_EQ(server.connections(), 0u);
}

// The text after the status comes from the first source that works. A JSON object supplies its
// `error`: a string as it is, another value as compact JSON, or "Unknown error" when there is
// none. A body that is no such object, or is cut off, too large or not UTF-8, gives way to the
// reason phrase. An empty or absent phrase gives way to the standard one for the code, as 503
// becomes "Service Unavailable".
TEST(ErrorStatus, IsReportedWithTheHostsTextOrTheReasonPhrase) {
  // In the phrase that is not UTF-8, e4 before a space and c3 before "(" each become one U+FFFD
  // (ef bf bd), while the space and the "(" survive.
  const ToolCase cases[] = {
      {.name = "404 with error",
       .reply = http_reply(404, "Not Found", R"({"error": "No such file: x.txt"})"),
       .err = "Error 404: No such file: x.txt\n"},
      {.name = "401 without error",
       .reply = http_reply(401, "Unauthorized", R"({"detail": "bad token"})"),
       .err = "Error 401: Unknown error\n"},
      {.name = "500 with HTML",
       .reply = http_reply(500, "Internal Server Error", "<html>oops</html>", "text/html"),
       .err = "Error 500: Internal Server Error\n"},
      {.name = "403 with an array",
       .reply = http_reply(403, "Forbidden", R"(["no"])"),
       .err = "Error 403: Forbidden\n"},
      {.name = "409 with a non-string error",
       .reply = http_reply(409, "Conflict", R"({"error": {"n": 2}})"),
       .err = "Error 409: {\"n\":2}\n"},
      {.name = "400 not UTF-8",
       .reply = http_reply(400, "Bad Request", "{\"error\": \"\xff\"}"),
       .err = "Error 400: Bad Request\n"},
      {.name = "empty reason phrase",
       .reply = Reply{"HTTP/1.1 503 \r\nContent-Length: 0\r\n\r\n"},
       .err = "Error 503: Service Unavailable\n"},
      {.name = "no reason phrase",
       .reply = Reply{"HTTP/1.1 502\r\nContent-Length: 2\r\n\r\nhi"},
       .err = "Error 502: Bad Gateway\n"},
      {.name = "cut-off error body",
       .reply = Reply{"HTTP/1.1 500 Boom\r\nContent-Length: 99\r\n\r\n{\"error\""},
       .err = "Error 500: Boom\n"},
      {.name = "redirect", .reply = http_reply(302, "Found", ""), .err = "Error 302: Found\n"},
      {.name = "body too large to read",
       .reply = Reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 3000000000\r\n\r\n"},
       .err = "Error 404: Not Found\n"},
      {.name = "reason phrase not UTF-8",
       .reply = Reply{"HTTP/1.1 500 Fehler \xe4 \xc3(\r\nContent-Length: 0\r\n\r\n"},
       .err = "Error 500: Fehler \xef\xbf\xbd \xef\xbf\xbd(\n"},
      {.name = "reason phrase in UTF-8",
       .reply = Reply{"HTTP/1.1 500 Fehler \xc3\xa4\r\nContent-Length: 0\r\n\r\n"},
       .err = "Error 500: Fehler \xc3\xa4\n"},
  };
  // Each row is copied, as the arguments and the status common to the whole table are filled in
  // here.
  for (ToolCase row : cases) {
    row.args = {"read", "x.txt"};
    row.status = 1;
    check(row);
  }
}

// The Location names a second server that really listens, so a followed redirect would show up as
// a connection there. 307 and 308 are included because they ask a client to repeat the POST with
// its body.
TEST(ErrorStatus, RedirectsAreNeverFollowed) {
  TestServer elsewhere;
  for (int status : {301, 302, 307, 308}) {
    TestServer server;
    server.reply(Reply{"HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " +
                       elsewhere.base_url() + "/api/files/read\r\nContent-Length: 0\r\n\r\n"});
    RunOptions options;
    options.args = {"read", "x"};
    auto result = run_at(server.base_url(), options);
    EXPECT_EQ(result.err, "Error " + std::to_string(status) + ": Moved\n");
    EXPECT_EQ(result.status, 1);
  }
  // Counted once after the loop, so it covers all four statuses.
  EXPECT_EQ(elsewhere.connections(), 0u);
}

TEST(Connection, FailuresSayConnectionErrorAndAskWhetherTheHostRuns) {
  behaviour::RefusingPort refusing;
  // A scheme the tool does not speak is reported in the same form as a refused connection, with
  // the same closing question, though the URL itself is well formed.
  struct Case {
    std::string name;
    std::string url;
    std::string err;
  } cases[] = {
      {"nothing listening", refusing.base_url(),
       "Connection error: Connection refused\n" + not_running},
      {"unsupported scheme", "ftp://127.0.0.1:21",
       "Connection error: unsupported URL scheme \"ftp\" (only http and https)\n" + not_running},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.args = {"read", "x"};
    auto result = run_at(c.url, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
}

// Both ends of the ASCII control range are tried, 01 and 7f. The run must stop before connecting,
// and `status` words the failure in its own way.
TEST(Request, ATokenWithControlCharactersIsNeverSent) {
  const std::string why =
      "the Authorization header would hold control characters, which cannot be sent\n";
  // The tokens are split into two literals because a hex escape takes every hex digit that
  // follows: "\x01cd" would be read as one escape.
  struct Case {
    std::string command;
    std::string token;
    std::string err;
  } cases[] = {
      {"read",
       "ab\x01"
       "cd",
       "Error: " + why},
      {"status",
       "ab\x01"
       "cd",
       "Not connected: " + why},  // like every other failure of status
      {"status",
       "ab\x7f"
       "cd",
       "Not connected: " + why},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TestServer server;
    RunOptions options;
    options.args = {c.command, "x"};
    // The server's real address goes in beside the bad token, so that the token is the one thing
    // that can stop the run.
    options.whoami = test_support::whoami_text(server.base_url(), c.token);
    auto result = run_at(server.base_url(), options);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(server.connections(), 0u);
  }
}

// The server is running and the address is right, so zero connections shows that the URL was
// refused for its user name and not for failing to connect.
TEST(Request, AUrlWithAUserNameIsNeverUsed) {
  const std::string why = "user names and passwords in the URL are not supported\n";
  const std::pair<std::string, std::string> cases[] = {
      {"read", "Error: " + why},
      {"status", "Not connected: " + why},  // a URL, so a failure like any other of status
  };
  for (const auto& [command, err] : cases) {
    SCOPED_TRACE(command);
    TestServer server;
    std::string url = server.base_url();
    url.replace(0, std::string("http://").size(), "http://user:s3cret@");
    RunOptions options;
    options.args = {command, "x"};
    options.secrets = {"s3cret"};
    auto result = run_at(url, options);
    // Compared whole, so a message that repeated the URL with its password would fail.
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(server.connections(), 0u);
  }
}

TEST(Connection, ABaseUrlThatIsNoUrlIsADiagnostic) {
  for (std::string url : {"localhost:8080", "http://", "http://127.0.0.1:8080/a b"}) {
    RunOptions options;
    options.args = {"read", "x"};
    auto result = run_at(url, options);
    // Checks the beginning alone; the details that follow may vary and are printed if the check
    // fails.
    EXPECT_EQ(result.err.rfind("Error: not a valid URL: ", 0), 0u) << result.err;
    EXPECT_EQ(result.status, 1);
  }
}

// Text that does not parse is told apart from valid JSON of the wrong kind. In the case that is
// not UTF-8, the string opens at offset 12 and its bad byte is at 13, but the error gives 16, the
// place just after the closing quote.
TEST(Answer, ThatIsNotJsonOrNotAnObjectIsADiagnostic) {
  const ToolCase cases[] = {
      {.name = "HTML",
       .reply = answer("<html></html>"),
       .err = "Error: the host's answer is not valid JSON: Invalid value. at offset 0\n"},
      {.name = "empty",
       .reply = answer(""),
       .err = "Error: the host's answer is not valid JSON: The document is empty. at offset 0\n"},
      {.name = "not UTF-8",
       .reply = answer("{\"content\": \"\xc3(\"}"),
       .err = "Error: the host's answer is not valid JSON: a string is not valid UTF-8 at offset "
              "16\n"},
      {.name = "array",
       .reply = answer("[1]"),
       .err = "Error: unexpected answer from the host: it is not a JSON object\n"},
      {.name = "string",
       .reply = answer("\"text\""),
       .err = "Error: unexpected answer from the host: it is not a JSON object\n"},
  };
  for (ToolCase row : cases) {
    row.args = {"read", "x"};
    row.status = 1;
    check(row);
  }
}

// Each way an answer can break off has its own message: nothing sent, a body of 12 bytes where 50
// were promised, a chunk size "zz" that is no hex number, and line ends without CR.
TEST(Answer, CutShortOrNeverSentIsADiagnostic) {
  const ToolCase cases[] = {
      {.name = "closed at once",
       .reply = Reply{""},
       .err = "Error: the host closed the connection without answering\n"},
      {.name = "closed mid-body",
       .reply = Reply{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"content\": "},
       .err = "Error: the connection closed before the answer was complete\n"},
      {.name = "broken chunks",
       .reply = Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"},
       .err = "Error: the answer is not valid HTTP: bad chunk\n"},
      // The host stays silent afterwards: the line ends alone must end the wait.
      {.name = "bare LF line ends",
       .reply = Reply{"HTTP/1.1 200 OK\nContent-Length: 2\n\n{}", Reply::After::stall},
       .err = "Error: the answer is not valid HTTP: a header line does not end in CR LF\n"},
      {.name = "bare LF after the status line",
       .reply = Reply{"HTTP/1.1 200 OK\r\nContent-Length: 2\n\n{}", Reply::After::stall},
       .err = "Error: the answer is not valid HTTP: a header line does not end in CR LF\n"},
      {.name = "bare LF ending the header",
       .reply = Reply{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\n{}", Reply::After::stall},
       .err = "Error: the answer is not valid HTTP: a header line does not end in CR LF\n"},
  };
  for (ToolCase row : cases) {
    row.args = {"read", "x"};
    row.status = 1;
    check(row);
  }
}

// The 100 answer ends at its own blank line, and the 16 bytes promised after it are exactly
// `{"content": "a"}`.
TEST(Answer, InterimAnswersAreSkippedAndChunkedBodiesJoined) {
  check({.name = "100 Continue first",
         .args = {"read", "x"},
         .reply = Reply{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n"
                        "{\"content\": \"a\"}"},
         .out = "a"});
  // The sizes are hexadecimal: 5 bytes, then c for 12. The cut falls inside the word "content", so
  // the chunks must be joined before the JSON is parsed.
  check({.name = "chunked",
         .args = {"read", "x"},
         .reply = Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "5\r\n{\"con\r\nc\r\ntent\": \"ab\"}\r\n0\r\n\r\n"},
         .out = "ab"});
  // With neither a length nor chunks, the close of the connection is the regular end of the body,
  // not the error it is when a length was promised.
  check({.name = "ended by closing",
         .args = {"read", "x"},
         .reply = Reply{"HTTP/1.1 200 OK\r\n\r\n{\"content\": \"eof\"}"},
         .out = "eof"});
}

}  // namespace
