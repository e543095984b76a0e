#pragma once
#include <cstddef>
#include <string_view>

/// The length of valid UTF-8 text once escaped inside a JSON string (a short escape for
/// '"', '\' and the common control characters, \u escapes for the other control
/// characters and everything outside ASCII, two of them beyond U+FFFF), without writing it.
std::size_t escaped_size(std::string_view valid_utf8);
