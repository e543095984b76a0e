#pragma once
// The real dulma-host binary as a child process, for the tests.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace host_test {

class HostProcess {
 public:
  /// Starts dulma-host --home `home` plus `extra_args`, waits for its URL line and reads
  /// the token from WHOAMI.md. Standard error goes to `stderr_file`. It runs in
  /// `directory`, with PWD set to it, when one is given. Throws std::runtime_error, with
  /// what the host said, when it does not start.
  HostProcess(const std::filesystem::path& home, const std::vector<std::string>& extra_args,
              const std::filesystem::path& stderr_file,
              const std::filesystem::path& directory = {});

  /// Sends `signal` and waits; returns the exit status, or -1 when a signal ended it.
  int stop(int signal_number) { return child_.stop(signal_number); }

  pid_t pid() const { return child_.pid(); }
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  /// The most memory the host has held resident so far (VmHWM), in KiB; -1 when unknown.
  long peak_memory_kib() const { return child_.peak_memory_kib(); }
  /// How long the host took from its start to its URL line: what this machine needs now for a
  /// little of the host's work, the measure of a timed test's allowance.
  double start_seconds() const { return start_seconds_; }
  /// Everything the host printed on standard output (complete after stop()).
  const std::string& stdout_text() const { return child_.out(); }

 private:
  test_support::RunningChild child_;  // killed by its PID if a test did not stop it
  std::string url_;
  int port_ = 0;
  std::string token_;
  double start_seconds_ = 0;
};

/// Path of the dulma-host binary under test.
std::string host_binary();

}  // namespace host_test
