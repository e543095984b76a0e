#include <windows.h>

#include <csignal>
#include <cstdlib>

#include "support/console_code_page.hpp"
#include "support/crash_guard.hpp"

namespace {

void report_fault() {
  static const char message[] = "Error: internal fault; nothing more was done\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
  // _Exit runs no exit handlers: the console gets its code page back here.
  give_console_back();
  std::_Exit(1);
}

LONG WINAPI on_fatal_exception(EXCEPTION_POINTERS*) {
  report_fault();
  return EXCEPTION_EXECUTE_HANDLER;
}

void on_abort(int) { report_fault(); }

}  // namespace

void install_crash_guard() {
  // No dialog may ever wait for a click: a script or CI would hang on it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(on_fatal_exception);
  // abort() would print its own text and end with status 3.
  std::signal(SIGABRT, on_abort);
  // A stack overflow is reported from what is kept back of the stack.
  ULONG kept_back = 64 * 1024;
  SetThreadStackGuarantee(&kept_back);
}
