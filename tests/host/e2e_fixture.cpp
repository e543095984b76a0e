/*
 * Runs the command-line tool against the host that the fixture has started and checks what it
 * prints. tool() reads the host's address and token through host, so start() has to come first;
 * expect_output() builds on it for runs that should succeed. without_timestamps() makes changelog
 * output comparable between runs.
 */
#include "tests/host/e2e_fixture.hpp"

#include <regex>
#include <sstream>

namespace host_test {

test_support::RunResult EndToEnd::tool(const ToolRun& run) {
  test_support::RunOptions options;
  options.args = run.args;
  options.stdin_data = run.stdin_data;
  options.dev_key = run.dev_key;
  options.files = run.files;
  options.whoami = test_support::whoami_text(host->url(), run.token.value_or(host->token()));
  options.secrets = {host->token()};
  return test_support::run_tool(options);
}

void EndToEnd::expect_output(const std::vector<std::string>& args, const std::string& out,
                             const std::string& stdin_data) {
  const test_support::RunResult result = tool({.args = args, .stdin_data = stdin_data});
  EXPECT_EQ(result.out, out) << args[0];
  EXPECT_EQ(result.err, "") << args[0];
  EXPECT_EQ(result.status, 0) << args[0];
}

std::vector<std::string> without_timestamps(const std::string& out) {
  // The two spaces after Z belong to the match, so a stamped line "...Z  write a.txt" leaves
  // "write a.txt".
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z  )");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(std::regex_search(line, stamp) ? std::regex_replace(line, stamp, "") : line);
  }
  return lines;
}

}  // namespace host_test
