#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "support/console_code_page.hpp"

namespace {

// 0 until the run has changed the console; written before any handler that reads it is set.
std::atomic<UINT> code_page_before{0};

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Runs on a thread of its own when Ctrl+C, Ctrl+Break or the window's closing ends the run.
BOOL WINAPI on_console_event(DWORD) {
  give_console_back();
  // Then the run ends as the system's own handler ends any console program, with the status
  // of Ctrl+C, so that a script's loop stops too (wine's handler would end it with 0). At once,
  // as a signal ends a process on Linux: exit's handlers would run beside the main thread.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void show_utf8_on_console() {
  if (!is_console(STD_OUTPUT_HANDLE) && !is_console(STD_ERROR_HANDLE)) return;
  UINT before = GetConsoleOutputCP();
  if (before == CP_UTF8) return;
  code_page_before = before;
  std::atexit(give_console_back);
  SetConsoleCtrlHandler(on_console_event, TRUE);
  if (!SetConsoleOutputCP(CP_UTF8)) code_page_before = 0;
}

void give_console_back() {
  if (UINT before = code_page_before.exchange(0); before != 0) SetConsoleOutputCP(before);
}
