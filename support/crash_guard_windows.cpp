#include <windows.h>

#include <cstdlib>

#include "support/crash_guard.hpp"

namespace {

LONG WINAPI on_fatal_exception(EXCEPTION_POINTERS*) {
  static const char message[] = "Error: internal fault; nothing more was done\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, sizeof message - 1, &written, nullptr);
  std::_Exit(1);
}

}  // namespace

void install_crash_guard() {
  // No dialog may ever wait for a click: a script or CI would hang on it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(on_fatal_exception);
}
