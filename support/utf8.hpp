#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/cpu.hpp"
#include "support/utf8_sequence.hpp"

/// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing
/// beyond U+10FFFF.
using Utf8Validator = bool (*)(std::string_view text);

/// The validator of `variant`: AVX2 (32 bytes at a step), or one sequence at a step with
/// plain ASCII skipped 16 (SSE2) or 8 bytes at a time.
Utf8Validator utf8_validator(VectorVariant variant = vector_variant());

/// The validator this processor runs fastest, on `text`.
bool is_valid_utf8(std::string_view text);

/// Number of code points in valid UTF-8 text.
inline std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}

/// Decodes the sequence of `length` bytes at `bytes`; the text must be valid UTF-8.
inline std::uint32_t decode_utf8(const unsigned char* bytes, std::size_t length) {
  switch (length) {
    case 1:
      return bytes[0];
    case 2:
      return (bytes[0] & 0x1Fu) << 6 | (bytes[1] & 0x3Fu);
    case 3:
      return (bytes[0] & 0x0Fu) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
    default:
      return (bytes[0] & 0x07u) << 18 | (bytes[1] & 0x3Fu) << 12 | (bytes[2] & 0x3Fu) << 6 |
             (bytes[3] & 0x3Fu);
  }
}
