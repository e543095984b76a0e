#pragma once
// Starts one child with posix_spawn and pumps its standard streams until it ends.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ChildSpec {
  std::string program;                    // a path, or a name looked up in PATH
  std::vector<std::string> argv;          // argv[0] included
  std::vector<std::string> env;           // "NAME=value" entries, the whole environment
  std::string directory;                  // working directory
  std::string stdin_data;                 // written through a pipe, then the pipe is closed
  std::optional<std::string> stdin_file;  // or: this file is opened as standard input
  std::optional<std::string> stdout_path;
  std::optional<std::size_t> close_stdout_after;
  std::chrono::milliseconds timeout{30000};
};

struct ChildOutcome {
  bool started = false;
  std::string start_error;  // when not started
  bool timed_out = false;   // killed with SIGKILL after the timeout
  int status = -1;          // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
  double seconds = 0;
};

/// Never throws for the child's own failures; they show in the outcome.
ChildOutcome run_child(const ChildSpec& child_spec);

}  // namespace test_support
