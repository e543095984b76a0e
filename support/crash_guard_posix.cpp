#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "support/crash_guard.hpp"

namespace {

[[maybe_unused]] void on_fatal_signal(int) {
  // Only async-signal-safe calls here: write and _exit.
  static const char message[] = "Error: internal fault; nothing more was done\n";
  ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  ::_exit(1);
}

}  // namespace

void install_crash_guard() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers report these faults themselves, which is what a test build wants.
  return;
#else
  // A stack overflow needs a stack of its own to report from.
  static char alternate_stack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    ::sigaction(signal_number, &action, nullptr);
  }
#endif
}
