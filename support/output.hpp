#pragma once
#include <string_view>

/// Buffered standard output. A write that fails (closed pipe, full disk) ends the
/// process with status 1 and a diagnostic; it is never reported as success.
void print(std::string_view text);
/// print(text) followed by a newline.
void print_line(std::string_view text);
/// Writes out everything buffered so far.
void flush_output();
