#pragma once
// Starts children with posix_spawn: one run to its end with its standard streams pumped, or
// one left running while a test talks to it (a server).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ChildCommand {
  std::string program;                    // a path, or a name looked up in PATH
  std::vector<std::string> argv;          // argv[0] included
  std::vector<std::string> env;           // "NAME=value" entries, the whole environment
  std::string directory;                  // working directory; empty: the test's own
  std::string stdin_data;                 // written through a pipe, then the pipe is closed
  std::optional<std::string> stdin_file;  // or: this file is opened as standard input
  std::optional<std::string> stdout_path;
  std::optional<std::string> stderr_path;  // instead of capturing standard error
  std::optional<std::size_t> close_stdout_after;
  std::chrono::milliseconds timeout{30000};  // for run_child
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

/// Runs the child to its end. Never throws for the child's own failures; they show in the
/// outcome.
ChildOutcome run_child(const ChildCommand& command);

/// The test's own environment, as ChildCommand::env takes it.
std::vector<std::string> current_environment();

/// A child that runs while the test goes on; when destroyed, it is killed (by its PID) and
/// waited for.
class RunningChild {
 public:
  /// Starts it with its standard output on a pipe (stdin_data and close_stdout_after do not
  /// apply); throws std::runtime_error when it cannot start.
  explicit RunningChild(const ChildCommand& command);
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  /// Reads standard output until it holds a whole line; that first line without its end, or
  /// nothing when the child ended or `timeout` passed first.
  std::optional<std::string> first_line(std::chrono::milliseconds timeout);
  /// Sends `signal_number`, waits for the end and reads the rest of standard output; returns
  /// the exit status, or -1 when a signal ended it.
  int stop(int signal_number);

  pid_t pid() const { return pid_; }
  /// Standard output so far (all of it after stop()).
  const std::string& out() const { return out_; }
  /// The most memory it has held resident so far (VmHWM), in KiB; -1 when unknown.
  long peak_memory_kib() const;

 private:
  void end();
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string out_;
};

}  // namespace test_support
