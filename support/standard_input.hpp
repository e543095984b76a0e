#pragma once
#include "support/read_whole.hpp"

/// Reads all of standard input. A pipe or a file gives its bytes as they are; text typed at a
/// Windows console comes as UTF-8 whatever the console's code page, with LF line ends, and
/// ends at Ctrl+Z at the start of a line (a terminal on Linux gives UTF-8 bytes already).
ReadOutcome read_standard_input();
