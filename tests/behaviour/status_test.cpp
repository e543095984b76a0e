/*
 * Checks the status command, which sends one GET without a body and prints a short report on the
 * connection and the rights it was given. Successful answers are compared with the text that
 * report builds; failures are expected as a single line starting with "Not connected:", with
 * status 1. Tables of ToolCase go through check, while tests that need a special home directory,
 * memory limit, port or address call run_at themselves. The key file is looked at last, so trouble
 * with it shows up after the other lines are out.
 */
#include <gtest/gtest.h>

#include "tests/behaviour/tool_case.hpp"
#include "tests/support/run_timing.hpp"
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

// Expected output of a successful run. The arguments come in the order of the printed lines, and
// all are strings, so a swapped pair would still compile.
std::string report(std::string terminal, std::string name, std::string api, std::string read,
                   std::string write, std::string key) {
  return "Connected to DULMA\n  Terminal: " + terminal + "\n  Name: " + name + "\n  API: " + api +
         "\n  Read: " + read + "\n  Write: " + write + "\n  Dev key: " + key + "\n";
}

TEST(Status, AsksWhoamiWithTheTokenAndNoBody) {
  TestServer server;
  server.reply(answer(R"({"terminal_id": "t-7", "name": "build box", "dulma_api": true,
                          "dulma_api_read": true, "dulma_api_write": false})"));
  RunOptions options;
  // Extra arguments cause neither a usage error nor a change in the request.
  options.args = {"status", "ignored", "--json"};
  options.dev_key = behaviour::dev_key;
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.out, report("t-7", "build box", "enabled", "yes", "no", "present"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/whoami");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + behaviour::token);
  // Sent although the request has no body.
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST(Status, ReportsFlagsBySetnessAndQuestionMarksOnlyForAbsentMembers) {
  // A flag is off when it is missing, false, 0, an empty string or an empty container. Anything
  // else is on, so the texts "no" and "0" both print yes, as does [0]. A question mark stands for
  // a missing member only: an empty name stays empty and null is printed as null. A key file with
  // nothing but whitespace counts as no key.
  const ToolCase cases[] = {
      {.name = "empty object",
       .reply = answer("{}"),
       .out = report("?", "?", "disabled", "no", "no", "not found")},
      {.name = "numbers",
       .reply = answer(
           R"({"terminal_id": 12, "name": "", "dulma_api": 1, "dulma_api_read": 0, "dulma_api_write": 2})"),
       .out = report("12", "", "enabled", "no", "yes", "not found")},
      {.name = "strings",
       .reply = answer(
           R"({"terminal_id": null, "dulma_api": "", "dulma_api_read": "no", "dulma_api_write": "0"})"),
       .out = report("null", "?", "disabled", "yes", "yes", "not found")},
      {.name = "containers",
       .reply = answer(R"({"dulma_api": [], "dulma_api_read": {}, "dulma_api_write": [0]})"),
       .out = report("?", "?", "disabled", "no", "yes", "not found")},
      {.name = "whitespace-only key",
       .reply = answer("{}"),
       .dev_key_file = " \n\t",
       .out = report("?", "?", "disabled", "no", "no", "not found")},
  };
  for (ToolCase row : cases) {
    row.args = {"status"};
    row.target = "/api/whoami";
    check(row);
  }
}

TEST(Status, EveryFailureIsOneNotConnectedLine) {
  // A missing reason phrase is replaced by the standard one for the code, and a byte that is not
  // UTF-8 by U+FFFD, which is ef bf bd in the output. The redirect is reported, not followed. The
  // 401 that announces 3000000000 bytes is judged by its status, without the body.
  const ToolCase cases[] = {
      {.name = "401",
       .reply = http_reply(401, "Unauthorized", R"({"error": "bad token"})"),
       .err = "Not connected: HTTP 401 Unauthorized\n"},
      {.name = "no reason phrase",
       .reply = Reply{"HTTP/1.1 500\r\nContent-Length: 0\r\n\r\n"},
       .err = "Not connected: HTTP 500 Internal Server Error\n"},
      {.name = "redirect",
       .reply = http_reply(302, "Found", ""),
       .err = "Not connected: HTTP 302 Found\n"},
      {.name = "401 announcing an absurd body",
       .reply = Reply{"HTTP/1.1 401 Unauthorized\r\nContent-Length: 3000000000\r\n\r\n"},
       .err = "Not connected: HTTP 401 Unauthorized\n"},
      {.name = "reason phrase not UTF-8",
       .reply = Reply{"HTTP/1.1 500 Fehler \xe4\r\nContent-Length: 0\r\n\r\n"},
       .err = "Not connected: HTTP 500 Fehler \xef\xbf\xbd\n"},
      {.name = "not JSON",
       .reply = answer("<html>"),
       .err = "Not connected: the answer is not valid JSON: Invalid value. at offset 0\n"},
      {.name = "not an object",
       .reply = answer("[]"),
       .err = "Not connected: the answer is not a JSON object\n"},
      {.name = "closed at once",
       .reply = Reply{""},
       .err = "Not connected: the host closed the connection without answering\n"},
  };
  for (ToolCase row : cases) {
    row.args = {"status"};
    row.status = 1;
    check(row);
  }

  // Nothing listens here, so there is no reply to put in a table row.
  behaviour::RefusingPort refusing;
  RunOptions options;
  options.args = {"status"};
  auto result = run_at(refusing.base_url(), options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Not connected: Connection refused\n");
  EXPECT_EQ(result.status, 1);
  // A refusal is known at once, so the run must not use up the 5 s that status grants a silent
  // host.
  test_support::expect_did_not_wait(result, 5, test_support::tool_start_cost());
}

TEST(Status, AnUnreadableKeyFileFailsAfterTheLinesBeforeIt) {
  test_support::TempDir home;
  // A directory in the key file's place exists but cannot be read as a file, and this holds even
  // for root, whom file permissions would not stop.
  std::filesystem::create_directories(home.path() / ".dulma" / "dev_key");
  TestServer server;
  server.reply(answer(R"({"dulma_api": true})"));
  RunOptions options;
  options.args = {"status"};
  options.env["HOME"] = home.path().string();
  auto result = run_at(server.base_url(), options);
  // The report breaks off before its "Dev key" line; what was printed earlier stays.
  EXPECT_EQ(
      result.out,
      "Connected to DULMA\n  Terminal: ?\n  Name: ?\n  API: enabled\n  Read: no\n  Write: no\n");
  EXPECT_EQ(result.err, "Not connected: cannot read the developer key file " +
                            test_support::path_as_tool_shows(home.path() / ".dulma/dev_key") +
                            ": Is a directory\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Status, RunningOutOfMemoryIsNotConnectedToo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  if (!test_support::tool_prefix().empty()) {
    GTEST_SKIP() << "an emulator needs more address space than the limit leaves";
  }
  TestServer server;
  // 1073741824 bytes is 1 GiB, four times the 256 MiB of address space allowed below. Only two
  // bytes follow, so the shortage has to come from making room for the announced length, not from
  // data received.
  server.reply(Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n{}"});
  RunOptions options;
  options.args = {"status"};
  options.wrapper = {"prlimit", "--as=268435456"};
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.err, "Not connected: out of memory\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Status, ABaseUrlThatIsNoUrlIsADiagnosticBeforeAnyRequest) {
  RunOptions options;
  options.args = {"status"};
  // Host and port alone, without a scheme. The address is checked before status begins its work,
  // hence "Error:" in place of "Not connected:".
  auto result = run_at("127.0.0.1:8080", options);
  EXPECT_EQ(result.err, "Error: not a valid URL: it does not start with a scheme and \"://\"\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
