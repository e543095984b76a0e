#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "tool_case.hpp"

namespace {

using behaviour::answer;
using behaviour::check;
using behaviour::run_at;
using test_support::http_reply;
using test_support::Reply;
using test_support::RunOptions;
using test_support::TestServer;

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
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST(Status, ReportsFlagsBySetnessAndQuestionMarksOnlyForAbsentMembers) {
  struct Case {
    std::string name;
    std::string answer;
    std::optional<std::string> key;
    std::string out;
  } cases[] = {
      {"empty object", "{}", std::nullopt, report("?", "?", "disabled", "no", "no", "not found")},
      {"numbers", R"({"terminal_id": 12, "name": "", "dulma_api": 1, "dulma_api_read": 0, "dulma_api_write": 2})",
       std::nullopt, report("12", "", "enabled", "no", "yes", "not found")},
      {"strings", R"({"terminal_id": null, "dulma_api": "", "dulma_api_read": "no", "dulma_api_write": "0"})",
       std::nullopt, report("null", "?", "disabled", "yes", "yes", "not found")},
      {"containers", R"({"dulma_api": [], "dulma_api_read": {}, "dulma_api_write": [0]})", std::nullopt,
       report("?", "?", "disabled", "no", "yes", "not found")},
      {"whitespace-only key", "{}", " \n\t", report("?", "?", "disabled", "no", "no", "not found")},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .args = {"status"}, .reply = answer(c.answer), .dev_key_file = c.key,
           .target = "/api/whoami", .out = c.out});
  }
}

TEST(Status, EveryFailureIsOneNotConnectedLine) {
  struct Case {
    std::string name;
    Reply reply;
    std::string err;
  } cases[] = {
      {"401", http_reply(401, "Unauthorized", R"({"error": "bad token"})"),
       "Not connected: HTTP 401 Unauthorized\n"},
      {"no reason phrase", Reply{"HTTP/1.1 500\r\nContent-Length: 0\r\n\r\n"},
       "Not connected: HTTP 500 Internal Server Error\n"},
      {"redirect", http_reply(302, "Found", ""), "Not connected: HTTP 302 Found\n"},
      {"401 announcing an absurd body",
       Reply{"HTTP/1.1 401 Unauthorized\r\nContent-Length: 3000000000\r\n\r\n"},
       "Not connected: HTTP 401 Unauthorized\n"},
      {"reason phrase not UTF-8", Reply{"HTTP/1.1 500 Fehler \xe4\r\nContent-Length: 0\r\n\r\n"},
       "Not connected: HTTP 500 Fehler \xef\xbf\xbd\n"},
      {"not JSON", answer("<html>"), "Not connected: the answer is not valid JSON: Invalid value. at offset 0\n"},
      {"not an object", answer("[]"), "Not connected: the answer is not a JSON object\n"},
      {"closed at once", Reply{""}, "Not connected: the host closed the connection without answering\n"},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .args = {"status"}, .reply = c.reply, .err = c.err, .status = 1});
  }

  behaviour::RefusingPort refusing;
  RunOptions options;
  options.args = {"status"};
  auto result = run_at(refusing.base_url(), options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Not connected: Connection refused\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_LT(result.seconds, 4.0);  // at once, not after the 5 s wait
}

TEST(Status, AnUnreadableKeyFileFailsAfterTheLinesBeforeIt) {
  test_support::TempDir home;
  std::filesystem::create_directories(home.path() / ".dulma" / "dev_key");
  TestServer server;
  server.reply(answer(R"({"dulma_api": true})"));
  RunOptions options;
  options.args = {"status"};
  options.env["HOME"] = home.path().string();
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.out,
            "Connected to DULMA\n  Terminal: ?\n  Name: ?\n  API: enabled\n  Read: no\n  Write: no\n");
  EXPECT_EQ(result.err, "Not connected: cannot read the developer key file " +
                            (home.path() / ".dulma/dev_key").string() + ": Is a directory\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Status, ABaseUrlThatIsNoUrlIsADiagnosticBeforeAnyRequest) {
  RunOptions options;
  options.args = {"status"};
  auto result = run_at("127.0.0.1:8080", options);
  EXPECT_EQ(result.err,
            "Error: not a valid URL: it does not start with a scheme and \"://\"\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
