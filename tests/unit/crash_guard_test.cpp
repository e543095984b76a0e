/*
 * Checks that a process with the crash guard installed exits with status 1 on a fatal signal. Each
 * signal is raised in a forked child, which keeps the test process itself out of it.
 */
#include "support/crash_guard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(CrashGuard, TurnsFatalSignalsIntoStatusOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers handle faults in this build";
#else
  for (int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, STDERR_FILENO);
      // Must come before the raise; if the signal had no effect, the child would reach _exit(0)
      // and fail the status check.
      install_crash_guard();
      ::raise(signal_number);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << signal_number;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "signal " << signal_number;
  }
#endif
}

}  // namespace
