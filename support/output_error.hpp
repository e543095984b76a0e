#pragma once
#include <string>

/// What a failed write of standard output or error says, from errno: a closed pipe is
/// "Broken pipe" and a full disk "No space left on device" on every system.
std::string output_error_text(int error_number);
