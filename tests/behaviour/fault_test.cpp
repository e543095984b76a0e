/*
 * Runs the command-line tool against hosts that fail it: ones that cannot be resolved, do not
 * accept, do not read, do not answer, stop halfway or send nonsense. The usual path is to queue
 * one Reply on a TestServer, start the tool on that server's address through run_at, and compare
 * standard error, output and exit status with exact text. Rows that need no more than that go
 * through check as a ToolCase. Where the tool has to wait out a deadline, the run is also timed,
 * with the tool's own start cost taken into account.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "tests/behaviour/tool_case.hpp"
#include "tests/support/run_timing.hpp"

namespace {

using behaviour::answer;
using behaviour::check;
using behaviour::run_at;
using behaviour::ToolCase;
using test_support::Reply;
using test_support::RunOptions;
using test_support::TestServer;

// Follows the messages here that begin with "Connection error:", where the request never went out
// whole. Messages that begin with "Error:" come without it.
const std::string not_running = "Is DULMA running?\n";

// A run that waits out a deadline, on a machine where a start alone may take seconds.
constexpr std::chrono::seconds deadline_run_timeout{120};

/// Whether this machine lets us make a fresh network namespace.
bool can_unshare_network() {
  // Tries it for real: `true` does nothing, so a zero status means that the namespace could be
  // made. A missing program or a missing right both count as no.
  RunOptions options;
  options.program = "unshare";
  options.args = {"-n", "true"};
  return test_support::run_tool(options).status == 0;
}

TEST(Faults, ANameThatCannotBeResolvedIsAConnectionError) {
  if (!can_unshare_network())
    GTEST_SKIP() << "no network namespaces here; the lookup must not leave the machine";
  RunOptions options;
  options.args = {"read", "x"};
  options.wrapper = {"unshare", "-n"};  // no interface but a dead loopback: no query can leave
  // The top-level name .invalid is reserved and never resolves, so the failure does not hang on
  // what some name server holds.
  auto result = run_at("http://dulma-host.invalid:8080", options);
  // rfind with position 0 can match only at the very start, which makes this a prefix test. The
  // resolver's own words come after the prefix and are left open.
  EXPECT_EQ(result.err.rfind("Connection error: cannot resolve host dulma-host.invalid: ", 0), 0u)
      << result.err;
  EXPECT_TRUE(result.err.ends_with("\n" + not_running)) << result.err;
  EXPECT_EQ(result.status, 1);
}

TEST(Faults, AHostThatNeverAnswersIsGivenUpAfterTheWaitTimeOut) {
  // limit is the deadline in seconds that the run has to last: 5 for status, 10 for the commands
  // on files.
  struct Case {
    std::vector<std::string> args;
    std::string err;
    double limit;
  } cases[] = {
      {{"read", "x"}, "Error: no answer from the host within 10 s\n", 10},
      {{"status"}, "Not connected: no answer from the host within 5 s\n", 5},
      // A change whose answer never came may have been made: doing it again could undo it.
      {{"restore", "my notes.txt"},
       "Error: no answer from the host within 10 s\nThe request reached the host whole, so it "
       "may have made the change: dulma-api log --file \"my notes.txt\" shows whether it did.\n",
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // A new server for each row, so that the request count below belongs to this run alone.
    TestServer server;
    // No bytes and a stall: the connection stays open in silence, so nothing but the tool's own
    // deadline can end the wait.
    server.reply(Reply{"", Reply::After::stall});
    RunOptions options;
    options.args = c.args;
    // Far above the 5 or 10 s under test, so that the limit on the run does not strike before the
    // tool's deadline does.
    options.timeout = deadline_run_timeout;
    auto result = run_at(server.base_url(), options);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    test_support::expect_ended_at_deadline(result, c.limit, test_support::tool_start_cost());
    // Exactly one: a request that timed out is not sent again, which matters for restore, where a
    // second one could undo the first.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(Faults, AHostThatNeverReadsTheRequestIsGivenUpAfterTheSendTimeOut) {
  test_support::ServerOptions deaf;
  // With the request left unread, the socket buffers fill up and the tool's sending comes to a
  // halt.
  deaf.read_request = false;
  TestServer server(deaf);
  server.reply(Reply{"", Reply::After::stall});
  RunOptions options;
  options.args = {"write", "a.txt", "--file", "big.txt"};
  // 64 << 20 is 67,108,864 bytes, far more than the socket buffers take. A small body would fit
  // into them whole, and the tool would then wait for the answer instead of timing out while
  // sending.
  options.files = {{"big.txt", std::string(64 << 20, 'x')}};
  options.timeout = deadline_run_timeout;
  auto result = run_at(server.base_url(), options);
  // Not all of it went out, so nothing was changed.
  EXPECT_EQ(result.err,
            "Connection error: timed out after 10 s sending the request\n" + not_running);
  EXPECT_EQ(result.status, 1);
  test_support::expect_ended_at_deadline(result, 10, test_support::tool_start_cost());
}

TEST(Faults, AChangeWhoseAnswerNeverCameMayHaveBeenMade) {
  // The common start of the warning; each changing row adds its path as the shell needs it and the
  // closing words.
  const std::string note =
      "The request reached the host whole, so it may have made the change: dulma-api log --file ";
  // A plain path such as docs/a.txt is printed bare. The one with a blank, a quote and a dollar
  // sign is put in double quotes with the dollar escaped, so the printed command names the same
  // file when pasted into a shell. The read row expects no warning, since reading changes nothing.
  const ToolCase cases[] = {
      {.name = "write, closed without an answer",
       .args = {"write", "docs/a.txt", "x"},
       .reply = Reply{""},
       .err = "Error: the host closed the connection without answering\n" + note +
              "docs/a.txt shows whether it did.\n"},
      {.name = "edit, half an answer",
       .args = {"edit", "it's $HOME.txt", "--old", "a", "--new", "b"},
       .reply = Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{"},
       .err = "Error: the connection closed before the answer was complete\n" + note +
              "\"it's \\$HOME.txt\" shows whether it did.\n"},
      {.name = "read changes nothing",
       .args = {"read", "a.txt"},
       .reply = Reply{""},
       .err = "Error: the host closed the connection without answering\n"},
  };
  // Copied, not referenced: the table is const, and the status that the rows share is filled in
  // here.
  for (ToolCase row : cases) {
    row.status = 1;
    check(row);
  }
}

TEST(Faults, AnAnswerThatStopsHalfwayIsGivenUpToo) {
  TestServer server;
  // The header promises 100 bytes, but only the 13 of {"content": " arrive before the silence, so
  // 87 are still owed when the deadline strikes.
  server.reply(
      Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"content\": \"", Reply::After::stall});
  RunOptions options;
  options.args = {"read", "x"};
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.err, "Error: the host stopped sending its answer for 10 s\n");
  // The part of the content that did arrive must not be printed as if it were the file.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 1);
}

TEST(Faults, AConnectionThatIsNeverAcceptedTimesOut) {
  // A listener whose queue is full drops further connection attempts on the floor.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one at bind. getsockname then writes it into
  // address, where the fillers and the URL take it from.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // A backlog of 0 leaves room for hardly any finished connection, and since nothing here calls
  // accept, a place once taken is not freed.
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  // Four attempts are more than the queue takes. They are non-blocking because connect would
  // otherwise hang on the dropped ones, and their results do not matter. The sockets stay open
  // until the run is over, and the 200 ms pause after the loop gives the handshakes time to fill
  // the queue.
  for (int i = 0; i < 4; ++i) {
    int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
    fillers.push_back(filler);
  }
  ::usleep(200000);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  RunOptions options;
  options.args = {"read", "x"};
  options.timeout = deadline_run_timeout;
  auto result = run_at(url, options);
  EXPECT_EQ(result.err, "Connection error: timed out after 10 s connecting to 127.0.0.1:" +
                            std::to_string(ntohs(address.sin_port)) + "\n" + not_running);
  EXPECT_EQ(result.status, 1);
  test_support::expect_ended_at_deadline(result, 10, test_support::tool_start_cost());
  for (int filler : fillers) ::close(filler);
  ::close(listener);
}

TEST(Faults, ACrashOnWindowsEndsWithTheInternalFaultMessageAndNoDialog) {
  // On Linux the crash guard's unit tests crash in a child of their own.
  if (!test_support::tool_is_for_windows()) GTEST_SKIP() << "Windows' crash guard";
  for (std::string fault : {"access", "abort", "stack"}) {
    SCOPED_TRACE(fault);
    RunOptions options;
    // Another program, found relative to the tool's own directory, runs in the tool's place and
    // gets the kind of fault as its only argument.
    options.in_tool_place = (std::filesystem::path(test_support::tool_path()).parent_path() /
                             "tests/windows/crash_guard_check.exe")
                                .string();
    options.args = {fault};
    options.timeout = std::chrono::seconds(20);  // a dialog would wait for ever
    auto result = test_support::run_tool(options);
    EXPECT_EQ(result.out, "");
    // The three kinds must look alike from outside: the same line, and status 1 like an ordinary
    // failure.
    EXPECT_EQ(result.err, "Error: internal fault; nothing more was done\n");
    EXPECT_EQ(result.status, 1);
  }
}

TEST(Faults, MalformedOrHostileAnswersEndWithADiagnostic) {
  // 2 << 20 makes one header line of over 2 MB. The answer is otherwise complete and well formed,
  // so its size is the only ground for refusing it.
  std::string huge_header =
      "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(2 << 20, 'a') + "\r\n\r\n{}";
  // The parser has to give up at offset 1000, long before the 100,000 brackets end. In the two
  // "too large" rows the announced size alone must decide: chunk size b2d05e00 is hexadecimal for
  // the same 3000000000, and after one byte of body the host stalls, so a tool that waited for the
  // rest would report a timeout instead.
  const ToolCase cases[] = {
      {.name = "huge header",
       .reply = Reply{huge_header},
       .err = "Error: the answer's header is too large\n"},
      {.name = "deep nesting",
       .reply = answer(std::string(100000, '[')),
       .err = "Error: the host's answer is not valid JSON: arrays and objects nest too deeply at "
              "offset 1000\n"},
      {.name = "not HTTP at all",
       .reply = Reply{"SSH-2.0-OpenSSH_9.2\r\n"},
       .err = "Error: the answer is not valid HTTP: bad version\n"},
      {.name = "bad content length",
       .reply = Reply{"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n{}"},
       .err = "Error: the answer is not valid HTTP: bad Content-Length\n"},
      {.name = "too large",
       .reply =
           Reply{"HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n{", Reply::After::stall},
       .err = "Error: the answer is too large\n"},
      {.name = "too large in chunks",
       .reply = Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb2d05e00\r\n{",
                      Reply::After::stall},
       .err = "Error: the answer is too large\n"},
  };
  for (ToolCase row : cases) {
    row.args = {"read", "x"};
    row.status = 1;
    check(row);
  }
}

TEST(Faults, MembersOfAnotherTypeArePrintedOrRefusedButNeverCrash) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string answer;
    std::string out;
    int status;
  } cases[] = {
      {"numeric content", {"read", "x"}, R"({"content": 42})", "42", 0},
      {"negative zero", {"read", "x"}, R"({"content": -0})", "0", 0},
      {"object content",
       {"read", "x"},
       R"({"content": {"a": [1, "\u00e9"]}})",
       R"({"a":[1,"\u00e9"]})",
       0},
      {"numeric message", {"restore", "x"}, R"({"message": 7.5})", "7.5\n", 0},
      {"array diff",
       {"write", "x", "y"},
       R"({"message": "m", "diff": ["-a", "+b"]})",
       "m\nDiff: [\"-a\",\"+b\"]\n",
       0},
      {"truncated as text",
       {"search", "x"},
       R"({"matches": [], "truncated": "yes"})",
       "... (truncated at 0 results)\n",
       0},
      {"match that is a number", {"search", "x"}, R"({"matches": [5]})", "", 1},
      {"entries that are text", {"log"}, R"({"entries": [""]})", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.reply(answer(c.answer));
    RunOptions options;
    options.args = c.args;
    auto result = run_at(server.base_url(), options);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    // Signal 0 tells an orderly exit from a crash, which is the point of these rows.
    EXPECT_EQ(result.signal, 0);
    if (c.status == 1) {
      // Only the start is compared, because the rest of the message depends on the row.
      EXPECT_EQ(result.err.rfind("Error: unexpected answer from the host: ", 0), 0u) << result.err;
    }
  }
}

TEST(Faults, AnErrorBodyTooLargeToReadIsNotWaitedFor) {
  // wait is how many seconds the run would take if the tool did sit out its deadline for the body.
  struct Case {
    std::vector<std::string> args;
    std::string err;
    double wait;
  } cases[] = {
      {{"read", "x"}, "Error 404: Not Found\n", 10},
      {{"status"}, "Not connected: HTTP 404 Not Found\n", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TestServer server;
    // The body breaks off after the key "error", so there is no text to quote and the message
    // falls back on the reason phrase, Not Found.
    server.reply(Reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 3000000000\r\n\r\n{\"error\"",
                       Reply::After::stall});
    RunOptions options;
    options.args = c.args;
    auto result = run_at(server.base_url(), options);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    // The message alone could not tell a body skipped at once from one given up at the deadline,
    // so the time is checked too.
    test_support::expect_did_not_wait(result, c.wait, test_support::tool_start_cost());
  }
}

TEST(Faults, AHostThatRefusesABigBodyEarlyIsHeard) {
  test_support::ServerOptions early;
  // The answer goes out while the body is still unread, so the tool has to notice it in the middle
  // of sending.
  early.read_request = false;
  TestServer server(early);
  server.reply(
      test_support::http_reply(413, "Payload Too Large", R"({"error": "body over 1 MiB"})"));
  RunOptions options;
  options.args = {"write", "big.txt"};
  // 20 << 20 is 20,971,520 bytes, too many to vanish into the socket buffers before the refusal
  // arrives.
  options.stdin_data = std::string(20 << 20, 'x');
  auto result = run_at(server.base_url(), options);
  // The host's "error" text takes the place of the reason phrase, Payload Too Large.
  EXPECT_EQ(result.err, "Error 413: body over 1 MiB\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Faults, LargeContentGoesBothWaysIntact) {
  // 100 MB each way: an instrumented build on a busy machine may take its time.
  constexpr std::chrono::seconds slow_machine_timeout{120};
  std::string text;
  text.reserve(100 << 20);
  // Numbered lines make a lost, doubled or swapped block show up. The loop stops after the line
  // that reaches 104,857,600 bytes, so the text ends with a whole line.
  for (int i = 0; text.size() < (100u << 20); ++i)
    text += "line " + std::to_string(i) + " of a long file\n";
  // Newlines are the only characters in this text that JSON needs escaped.
  const std::string escaped = behaviour::newlines_escaped(text);
  {
    SCOPED_TRACE("write from standard input");
    TestServer server;
    server.reply(answer(R"({"message": "ok"})"));
    RunOptions options;
    options.args = {"write", "big.txt"};
    options.stdin_data = text;
    options.timeout = slow_machine_timeout;
    auto result = run_at(server.base_url(), options);
    EXPECT_EQ(result.status, 0) << result.err;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of 100 MB on a
    // mismatch.
    EXPECT_TRUE(requests[0].body == R"({"path": "big.txt", "content": ")" + escaped + "\"}");
  }
  {
    SCOPED_TRACE("read");
    TestServer server;
    server.reply(answer(R"({"content": ")" + escaped + "\"}"));
    RunOptions options;
    options.args = {"read", "big.txt"};
    options.timeout = slow_machine_timeout;
    auto result = run_at(server.base_url(), options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out == text);
  }
}

}  // namespace
