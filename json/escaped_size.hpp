#pragma once
#include <cstddef>
#include <string_view>

#include "support/cpu.hpp"

/// The length of valid UTF-8 text once escaped inside a JSON string (a short escape for
/// '"', '\' and the common control characters, \u escapes for the other control
/// characters and everything outside ASCII, two of them beyond U+FFFF), without writing it.
using EscapedSizer = std::size_t (*)(std::string_view valid_utf8);

/// The sizer of `variant`: AVX2, SSE2 or eight bytes at a time.
EscapedSizer escaped_sizer(VectorVariant variant = vector_variant());
