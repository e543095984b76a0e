#include <gtest/gtest.h>

#include <csignal>

#include "tests/behaviour/tool_case.hpp"

namespace {

using behaviour::answer;
using behaviour::run_at;
using test_support::RunOptions;
using test_support::TestServer;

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
  options.stdout_path = "/dev/full";
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.err, "Error: cannot write to standard output: No space left on device\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.signal, 0);

  options.args = {};  // the help text too
  result = run_at(server.base_url(), options);
  EXPECT_EQ(result.status, 1);
}

TEST(Output, AFileSizeLimitIsAFailureNotASignal) {
  TestServer server;
  server.reply(answer(R"({"content": ")" + std::string(5000, 'x') + "\"}"));
  RunOptions options;
  options.args = {"read", "x"};
  options.stdout_path = "out.txt";
  options.wrapper = {"prlimit", "--fsize=1000"};
  auto result = run_at(server.base_url(), options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: cannot write to standard output: File too large\n");
}

TEST(Output, AReaderThatGoesAwayEndsTheRunWithStatusOneNotASignal) {
  TestServer server;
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
