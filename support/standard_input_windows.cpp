#include <windows.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "support/standard_input.hpp"
#include "support/typed_text.hpp"

ReadOutcome read_standard_input() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return read_whole_descriptor(0);
  // The C library would give typed text in the console's input code page (an OEM one on
  // most systems), which switching the output to UTF-8 does not change: the console's own
  // reads give UTF-16 whatever the code page.
  TypedText typed;
  wchar_t piece[4096];
  ReadOutcome outcome;
  for (;;) {
    DWORD got = 0;
    if (!ReadConsoleW(input, piece, static_cast<DWORD>(std::size(piece)), &got, nullptr)) {
      outcome.error_number = EIO;
      outcome.error = std::strerror(EIO);
      return outcome;
    }
    if (got == 0 || !typed.take({reinterpret_cast<const char16_t*>(piece), got})) break;
  }
  outcome.bytes.append(typed.text());
  return outcome;
}
