#pragma once
#include <string_view>

/// Ends the process with status 1 after printing `message` and a newline to standard
/// error, bytes that are not UTF-8 shown as U+FFFD. Standard output is flushed first,
/// so lines already printed stay printed.
[[noreturn]] void fail(std::string_view message);
