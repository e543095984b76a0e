#pragma once
// Writing a string's text with JSON escapes, as pure ASCII: plain runs are copied a vector
// at a time, every character outside ASCII becomes a lower-case \u escape (a surrogate pair
// beyond U+FFFF), and where the processor has AVX2, four characters of another script in a
// row become their escapes in one step.

#include <cstddef>

#include "support/cpu.hpp"

/// The least room an escape is begun with: the longest (a surrogate pair) is 12 bytes, and
/// a six-byte escape is written with an 8-byte store.
inline constexpr std::size_t escape_room = 14;

/// Writes the valid UTF-8 text from `p` on, escaped, into `out`, which has `room` bytes,
/// until the text ends or less than escape_room is left; advances `p` past what it took and
/// returns how many bytes it wrote.
using StringEscaper = std::size_t (*)(const unsigned char*& p, const unsigned char* end, char* out,
                                      std::size_t room);

/// The escaper of `variant`: AVX2, SSE2 or eight bytes at a time.
StringEscaper string_escaper(VectorVariant variant = vector_variant());
