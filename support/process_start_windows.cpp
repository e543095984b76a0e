#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "support/console_code_page.hpp"
#include "support/process_start.hpp"
#include "support/utf16.hpp"

// The C library's own split of the wide command line (msvcrt.dll), the one wmain is given.
struct StartupInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* count, wchar_t*** words, wchar_t*** environment,
                              int expand_wildcards, StartupInfo* startup);

void prepare_process() {
  // Text mode would turn each LF written into CR LF, and stop reading at a 0x1A byte: pipes
  // and files get the bytes as they are. Text typed at a console is read through the console
  // itself (read_standard_input).
  for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  show_utf8_on_console();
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
