#pragma once
// Strict UTF-8 checks: JSON answers must carry valid text, and request strings decoded from
// \u escapes may still hold a lone surrogate.

#include <string>
#include <string_view>

/// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
/// U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// `text` with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);
