// A Windows console, as a person at it meets the tool: its code page given back however the
// run ends, and typed text that arrives as UTF-8. wine's console on a terminal stands in; the
// test launcher types into it and presses Ctrl+C there (tests/windows/test_launcher.cpp).

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/behaviour/tool_case.hpp"

namespace {

using behaviour::answer;
using behaviour::run_at;
using test_support::Reply;
using test_support::RunOptions;
using test_support::TestServer;

/// What the launcher reported: the console's code page before and after the run, and how the
/// run ended.
struct ConsoleReport {
  std::string before, after, exit_code;
};

ConsoleReport console_report(const std::string& shown) {
  auto field = [&](const std::string& name, const std::string& ends_at) {
    std::size_t at = shown.find(name);
    if (at == std::string::npos) return std::string("<none>");
    at += name.size();
    return shown.substr(at, shown.find_first_of(ends_at, at) - at);
  };
  return {field("console code page before ", ","), field(", after ", "\r\n"),
          field("exit code ", "\r\n")};
}

TEST(Console, TheCodePageComesBackHoweverTheRunEnds) {
  if (!test_support::tool_is_for_windows()) GTEST_SKIP() << "a Windows console's code page";
  const std::string crash_check = (std::filesystem::path(test_support::tool_path()).parent_path() /
                                   "tests/windows/crash_guard_check.exe")
                                      .string();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Reply reply;
    bool ctrl_c = false;
    bool crash = false;
    std::string exit_code;
  } cases[] = {
      {"an ordinary end",
       {"read", "x"},
       answer(R"({"content": "caf\u00e9\n"})"),
       false,
       false,
       "0x00000000"},
      {"an error",
       {"read", "x"},
       test_support::http_reply(404, "Not Found", "{}"),
       false,
       false,
       "0x00000001"},
      // As any console program that Ctrl+C ends, so that a script's loop stops too.
      {"Ctrl+C", {"read", "x"}, Reply{"", Reply::After::stall}, true, false, "0xc000013a"},
      {"a crash", {"access"}, answer("{}"), false, true, "0x00000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.reply(c.reply);
    RunOptions options;
    options.args = c.args;
    options.on_terminal = true;
    options.env["DULMA_TEST_CODE_PAGES"] = "1";
    if (c.ctrl_c) options.env["DULMA_TEST_CTRL_C"] = "1";
    if (c.crash) options.in_tool_place = crash_check;
    auto result = run_at(server.base_url(), options);
    const ConsoleReport report = console_report(result.out);
    EXPECT_NE(report.before, "65001") << "the console must start in another code page";
    EXPECT_EQ(report.after, report.before) << result.out;
    EXPECT_EQ(report.exit_code, c.exit_code) << result.out;
  }
}

TEST(Console, TypedTextArrivesAsUtf8) {
  if (!test_support::tool_is_for_windows()) GTEST_SKIP() << "a Windows console's input";
  TestServer server;
  server.reply(answer(R"({"message": "ok"})"));
  RunOptions options;
  options.args = {"write", "a.txt"};
  options.on_terminal = true;
  // Typed, then Enter, Ctrl+Z and Enter, which end the text.
  options.env["DULMA_TEST_TYPED"] = "caf\xc3\xa9 \xe2\x82\xac\n\x1a\n";
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.status, 0) << result.out;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"path": "a.txt", "content": "caf\u00e9 \u20ac\n"})");
}

}  // namespace
