#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing
/// beyond U+10FFFF.
bool is_valid_utf8(std::string_view text);

/// `text` with each ill-formed piece (the longest start of a sequence that cannot be
/// completed, or a stray byte) replaced by U+FFFD; well-formed text comes back unchanged.
std::string replace_invalid_utf8(std::string_view text);

/// Number of code points in valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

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
