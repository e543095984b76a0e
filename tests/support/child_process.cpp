/*
 * Both ways of running a child start in spawn(), which wires its standard streams to pipes or
 * named files. run_child() then pumps the streams, reaps the child and kills it if the deadline
 * passes, all in one call. RunningChild keeps just the read end of standard output and reads it on
 * demand. A descriptor of -1 means closed or not in use, and the reading loops rely on that to
 * know a stream is finished.
 */
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Leaves -1 behind, so a second call does nothing and cannot close a number that has since gone to
// another file.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return read >= 0; }
};

// The list points into `strings` and is valid only while that vector lives unchanged; the null at
// the end is how exec finds where argv and envp stop.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (const auto& s : strings) list.push_back(const_cast<char*>(s.c_str()));
  list.push_back(nullptr);
  return list;
}

// Timeout for one poll(): 250 ms left gives 250, 5 s gives 1000, a passed deadline gives 0. It is
// never negative, which poll() would take as waiting for ever.
int remaining_ms(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

// Reads what is there; closes the descriptor at the end of the stream.
void drain(int& fd, std::string& into) {
  char buffer[65536];
  // One read per call, because a second could block once the pipe is empty. EINTR leaves the
  // descriptor open for another try.
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0)
    into.append(buffer, static_cast<std::size_t>(got));
  else if (got == 0 || errno != EINTR)
    close_fd(fd);
}

// Feeds standard input and collects standard output and error at once, so neither side
// can block the other on a full pipe. False when the deadline passed first.
bool pump(const ChildCommand& command, int& in, int& out, int& err, ChildOutcome& outcome,
          Clock::time_point deadline) {
  std::size_t written = 0;
  // A limit of 0 means nothing is read at all; an unset limit compares unequal to 0.
  if (out >= 0 && command.close_stdout_after == 0u) close_fd(out);
  while (out >= 0 || err >= 0) {
    if (Clock::now() >= deadline) return false;
    pollfd fds[3] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
    if (poll(fds, 3, remaining_ms(deadline)) < 0 && errno != EINTR) return false;
    // Errors set revents too: when the child has closed its input, the write fails with EPIPE and
    // the pipe is given up without failing the run. Closing it after the last byte gives the child
    // its end of file.
    if (in >= 0 && fds[0].revents) {
      std::size_t size = std::min<std::size_t>(command.stdin_data.size() - written, 65536);
      ssize_t n = write(in, command.stdin_data.data() + written, size);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == command.stdin_data.size())
        close_fd(in);
    }
    if (out >= 0 && fds[1].revents) {
      drain(out, outcome.out);
      // Checked after a whole read, so more than the limit can be kept: with a limit of 10 and
      // 4096 bytes waiting, outcome.out ends up with 4096.
      if (out >= 0 && command.close_stdout_after &&
          outcome.out.size() >= *command.close_stdout_after)
        close_fd(out);
    }
    if (err >= 0 && fds[2].revents) drain(err, outcome.err);
  }
  return true;
}

// Waits for the child to end; false when the deadline passed first.
bool reap(pid_t pid, ChildOutcome& outcome, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    // A blocking waitpid() could not honour the deadline, hence WNOHANG and the short sleep.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
      return true;
    }
    if (done < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The test process ignores SIGPIPE; the child must start with the usual dispositions.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Starts the child with its standard streams on the pipes, or on the files `command` names;
// without `err`, standard error is the test's own. Returns its PID, or -1 with `error` set.
pid_t spawn(const ChildCommand& command, Pipe& in, Pipe& out, Pipe* err, std::string& error) {
  if (!in.ok() || !out.ok() || (err && !err->ok())) {
    error = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  SpawnSetup setup;
  // The child performs these actions in the order they are added. The directory change comes
  // first, so relative stream paths resolve inside `directory`; closing from 3 up comes last, as
  // the dup2 steps still need the pipe ends.
  auto* actions = &setup.actions;
  if (!command.directory.empty())
    posix_spawn_file_actions_addchdir_np(actions, command.directory.c_str());
  if (command.stdin_file)
    posix_spawn_file_actions_addopen(actions, 0, command.stdin_file->c_str(), O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(actions, in.read, 0);
  if (command.stdout_path)
    posix_spawn_file_actions_addopen(actions, 1, command.stdout_path->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else
    posix_spawn_file_actions_adddup2(actions, out.write, 1);
  if (command.stderr_path)
    posix_spawn_file_actions_addopen(actions, 2, command.stderr_path->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  else if (err)
    posix_spawn_file_actions_adddup2(actions, err->write, 2);
  // Nothing else of the test process (server sockets, gtest files) may leak into the child.
  posix_spawn_file_actions_addclosefrom_np(actions, 3);

  auto argv = pointers(command.argv);
  auto envp = pointers(command.env);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, command.program.c_str(), actions, &setup.attributes,
                                  argv.data(), envp.data());
  if (failed != 0) {
    error = command.program + ": " + std::strerror(failed);
    return -1;
  }
  // The child has its own copies now. If the test kept a write end of the output pipes open,
  // reading would never reach the end of the stream.
  close_fd(in.read);
  close_fd(out.write);
  // Nothing comes through this pipe when a file takes the output; -1 makes pump() and first_line()
  // pass over it.
  if (command.stdout_path) close_fd(out.read);
  if (err) {
    close_fd(err->write);
    if (command.stderr_path) close_fd(err->read);
  }
  return pid;
}

}  // namespace

ChildOutcome run_child(const ChildCommand& command) {
  ChildOutcome outcome;
  Pipe in, out, err;
  const auto started = Clock::now();
  const pid_t pid = spawn(command, in, out, &err, outcome.start_error);
  if (pid < 0) return outcome;
  outcome.started = true;
  if (command.stdin_file || command.stdin_data.empty()) close_fd(in.write);
  // A write larger than the free room then takes what fits, instead of stalling pump() while the
  // child waits for its output to be read.
  if (in.write >= 0) fcntl(in.write, F_SETFL, O_NONBLOCK);

  auto deadline = started + command.timeout;
  if (!pump(command, in.write, out.read, err.read, outcome, deadline) ||
      !reap(pid, outcome, deadline)) {
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.timed_out = true;
    outcome.signal = SIGKILL;
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return outcome;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

RunningChild::RunningChild(const ChildCommand& command) {
  Pipe in, out;
  std::string error;
  pid_ = spawn(command, in, out, nullptr, error);
  if (pid_ < 0) throw std::runtime_error("cannot start " + command.program + ": " + error);
  // The swap puts -1 in out.read, so ~Pipe does not close the descriptor this object now owns.
  // ~Pipe does close in.write, so a child reading that pipe sees end of file.
  std::swap(stdout_fd_, out.read);
}

RunningChild::~RunningChild() { end(); }

std::optional<std::string> RunningChild::first_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Text already held is searched first, so repeated calls return the same line; what follows the
  // line stays in out_.
  while (out_.find('\n') == std::string::npos) {
    if (stdout_fd_ < 0 || Clock::now() >= deadline) return std::nullopt;
    pollfd waiting{stdout_fd_, POLLIN, 0};
    if (poll(&waiting, 1, remaining_ms(deadline)) > 0) drain(stdout_fd_, out_);
  }
  return out_.substr(0, out_.find('\n'));
}

int RunningChild::stop(int signal_number) {
  // Output is read to its end before the wait, since a child blocked on a full pipe could not
  // exit.
  kill(pid_, signal_number);
  while (stdout_fd_ >= 0) drain(stdout_fd_, out_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Marks the child as reaped, so end() sends no SIGKILL to a PID the system may have reused.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunningChild::end() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  close_fd(stdout_fd_);
}

long RunningChild::peak_memory_kib() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(in, line);) {
    // From "VmHWM:   5120 kB" stol skips the blanks, stops at the unit and gives 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace test_support
