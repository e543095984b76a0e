#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing
/// beyond U+10FFFF.
bool is_valid_utf8(std::string_view text);

/// Checks UTF-8 that arrives piece by piece, each piece while the next is on its way, and
/// finds where the first ill-formed sequence begins. Where the processor has AVX2 it looks
/// at 32 bytes at a time, keeping the last 32 it saw: a caller may change the bytes it has
/// checked (unescape them in place, say), never those it has not.
class Utf8Stream {
 public:
  static constexpr std::size_t none = SIZE_MAX;

  Utf8Stream();
  /// Checks more of `text`, whose first `size` bytes are final: whole blocks of them, or
  /// all with `last` (a sequence cut short by the end is then ill-formed).
  void check(const char* text, std::size_t size, bool last);
  /// How many bytes from the start have been checked (all of them once one is ill-formed).
  std::size_t checked() const { return checked_; }
  /// Where the first ill-formed sequence begins, or none.
  std::size_t first_invalid() const { return first_invalid_; }

 private:
  bool wide_ = false;
  std::size_t checked_ = 0;
  std::size_t first_invalid_ = none;
  unsigned char previous_[32] = {};  // the last 32 bytes checked, as they arrived

  void check_wide(const unsigned char* text, std::size_t size, bool last);
  void locate(const unsigned char* text, const unsigned char* block, std::size_t length,
              std::size_t size, bool last);
};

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
