#pragma once
// dulma-api run against a real dulma-host: the host serves a temporary home, the tool
// runs in the runner's own working directory with the host's WHOAMI.md.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/host/host_fixture.hpp"
#include "tests/support/runner.hpp"

namespace host_test {

struct ToolRun {
  std::vector<std::string> args;
  std::string stdin_data;
  std::optional<std::string> dev_key;        // ~/.dulma/dev_key of the tool
  std::map<std::string, std::string> files;  // in the tool's working directory
  std::optional<std::string> token;          // instead of the host's token
};

class EndToEnd : public HostFixture {
 protected:
  test_support::RunResult tool(const ToolRun& run);
  /// Runs the tool and expects status 0, nothing on stderr and exactly `out`.
  void expect_output(const std::vector<std::string>& args, const std::string& out,
                     const std::string& stdin_data = "");
};

/// The changelog lines of `out` without their leading time stamp.
std::vector<std::string> without_timestamps(const std::string& out);

}  // namespace host_test
