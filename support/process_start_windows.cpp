#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "support/process_start.hpp"
#include "support/utf16.hpp"

// The C library's own split of the wide command line (msvcrt.dll), the one wmain is given.
struct StartupInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* count, wchar_t*** words, wchar_t*** environment,
                              int expand_wildcards, StartupInfo* startup);

namespace {

UINT console_code_page_before = 0;

void restore_console_code_page() { SetConsoleOutputCP(console_code_page_before); }

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

void prepare_process() {
  // Text mode would turn each LF written into CR LF, and stop reading at a 0x1A byte. Text
  // typed at a console stays in text mode: its Enter gives LF, as a terminal's does on
  // Linux, and Ctrl+Z ends it, as Ctrl+D does there.
  if (!is_console(STD_INPUT_HANDLE)) _setmode(_fileno(stdin), _O_BINARY);
  for (FILE* stream : {stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  // A console shows its code page's characters, not UTF-8, unless told; the old code page
  // comes back when the process ends. Pipes and files get the bytes as they are.
  if (is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE)) {
    console_code_page_before = GetConsoleOutputCP();
    if (console_code_page_before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      std::atexit(restore_console_code_page);
    }
  }
}

std::vector<std::string> command_line_arguments(int, char**) {
  // main's arguments come in the ANSI code page, which loses what it cannot show: the C
  // library splits the UTF-16 command line too, by the same rules.
  int count = 0;
  wchar_t** words = nullptr;
  wchar_t** environment = nullptr;
  StartupInfo startup{};
  std::vector<std::string> arguments;
  if (__wgetmainargs(&count, &words, &environment, 0, &startup) < 0) return arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(utf8_from_utf16(reinterpret_cast<const char16_t*>(words[i])));
  }
  return arguments;
}
