/*
 * Checks what becomes of the tool's standard output when it goes to a full disk, a terminal, a
 * file with a size limit, a reader that leaves, or a reader that takes very many lines. A test
 * queues an answer on a TestServer, sets the destination in RunOptions, runs the tool and looks at
 * text, status and signal. A write that fails has to end in status 1 with the system's reason, not
 * in a death by signal.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "tests/behaviour/tool_case.hpp"

namespace {

using behaviour::answer;
using behaviour::run_at;
using test_support::RunOptions;
using test_support::TestServer;

// Lines are numbered from 1, and the comma goes before each match but the first, so a count of 0
// still gives valid JSON with an empty list.
std::string many_matches(int count) {
  std::string json = R"({"matches": [)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) json += ", ";
    json += R"({"file": "src/file.py", "line": )" + std::to_string(i + 1) +
            R"(, "text": "TODO later"})";
  }
  return json + "]}";
}

TEST(Output, AFullDiskIsAFailureNotASuccess) {
  TestServer server;
  server.reply(answer(R"({"content": "some text"})"));
  RunOptions options;
  options.args = {"read", "x"};
  // This device can be opened, but each write to it fails with "No space left on device".
  options.stdout_path = "/dev/full";
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.err, "Error: cannot write to standard output: No space left on device\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.signal, 0);

  options.args = {};  // the help text too
  result = run_at(server.base_url(), options);
  EXPECT_EQ(result.status, 1);
}

TEST(Output, ATerminalShowsTheTextAsUtf8) {
  // A Windows console shows bytes in its own code page unless told UTF-8, and is given its
  // code page back at the end. (wine's console shows a character beyond U+FFFF as two
  // U+FFFD on a terminal, so the text keeps to the first plane.)
  TestServer server;
  server.reply(answer(R"({"content": "caf\u00e9 \u20ac \u00fcber\n"})"));
  RunOptions options;
  options.args = {"read", "x"};
  options.on_terminal = true;
  options.env["DULMA_TEST_CODE_PAGES"] = "1";
  auto result = run_at(server.base_url(), options);
  // The literal is split because a hex escape takes in all hex digits that follow: b and e would
  // join \xbc.
  EXPECT_NE(result.out.find("caf\xc3\xa9 \xe2\x82\xac \xc3\xbc"
                            "ber"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.status, 0);
  if (test_support::tool_is_for_windows()) {
    // 65001 is UTF-8. A console that started there would not show whether the tool gives the old
    // code page back.
    EXPECT_EQ(result.out.find("code page before 65001"), std::string::npos) << result.out;
    std::size_t before = result.out.find("code page before ");
    ASSERT_NE(before, std::string::npos) << result.out;
    // 17 is the length of "code page before ". From "code page before 437, after 437" this cuts
    // "437, after 437"; first is then 437, and both numbers must agree.
    std::string numbers =
        result.out.substr(before + 17, result.out.find('\r', before) - before - 17);
    std::string first = numbers.substr(0, numbers.find(','));
    EXPECT_EQ(numbers, first + ", after " + first) << result.out;
  }
}

TEST(Output, AFileSizeLimitIsAFailureNotASignal) {
  if (test_support::tool_is_for_windows())
    GTEST_SKIP() << "Windows has no file-size limit of a process (RLIMIT_FSIZE, SIGXFSZ)";
  TestServer server;
  server.reply(answer(R"({"content": ")" + std::string(5000, 'x') + "\"}"));
  RunOptions options;
  options.args = {"read", "x"};
  options.stdout_path = "out.txt";
  // The 5000 bytes of content cross this limit of 1000. By default SIGXFSZ would kill the process
  // there; the error text shows up only if the signal does not.
  options.wrapper = {"prlimit", "--fsize=1000"};
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: cannot write to standard output: File too large\n");
}

TEST(Output, AReaderThatGoesAwayEndsTheRunWithStatusOneNotASignal) {
  TestServer server;
  // At 26 bytes or more a line this is over 520,000 bytes, beyond the usual 64 KiB of a pipe, so
  // the tool is still writing when the reader leaves.
  server.reply(answer(many_matches(20000)));
  RunOptions options;
  options.args = {"search", "TODO"};
  options.close_stdout_after = 1;
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: cannot write to standard output: Broken pipe\n");
}

TEST(Output, ManyLinesArriveWholeAndInOrder) {
  TestServer server;
  server.reply(answer(many_matches(100000)));
  RunOptions options;
  options.args = {"search", "TODO"};
  auto result = run_at(server.base_url(), options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::string expected;
  for (int i = 0; i < 100000; ++i)
    expected += "src/file.py:" + std::to_string(i + 1) + ": TODO later\n";
  EXPECT_TRUE(result.out == expected);
}

}  // namespace
