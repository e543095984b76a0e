#pragma once
// The real dulma-host binary as a child process, for the tests.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace host_test {

class HostProcess {
 public:
  /// Starts dulma-host --home `home` plus `extra_args`, waits for its URL line and reads
  /// the token from WHOAMI.md. Standard error goes to `stderr_file`.
  HostProcess(const std::filesystem::path& home, const std::vector<std::string>& extra_args,
              const std::filesystem::path& stderr_file);
  ~HostProcess();  // kills the child (by its PID) if a test did not stop it
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  /// Sends `signal` and waits; returns the exit status, or -1 when a signal ended it.
  int stop(int signal_number);

  pid_t pid() const { return pid_; }
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  /// The most memory the host has held resident so far (VmHWM), in KiB; -1 when unknown.
  long peak_memory_kib() const;
  /// Everything the host printed on standard output (complete after stop()).
  const std::string& stdout_text() const { return stdout_text_; }

 private:
  void end();
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string stdout_text_;
  std::string url_;
  int port_ = 0;
  std::string token_;
};

/// Path of the dulma-host binary under test.
std::string host_binary();

}  // namespace host_test
