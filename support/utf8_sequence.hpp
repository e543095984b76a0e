#pragma once
// What makes a well-formed UTF-8 sequence, byte by byte: the rule every check of it follows.

constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// What a lead byte promises: the length of its sequence (0 for a byte that never starts
/// one), and the range its second byte must fall in, narrower than 80..BF where that rules
/// out overlong forms, surrogates and anything beyond U+10FFFF. The bytes after the second
/// are any continuation bytes.
struct Utf8Lead {
  unsigned char length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;

  constexpr bool fits_second(unsigned char byte) const {
    return byte >= second_low && byte <= second_high;
  }
};

/// The promise of `byte` as a lead byte.
constexpr Utf8Lead lead_of(unsigned char byte) {
  if (byte < 0x80) return {1};
  if (byte < 0xC2) return {0};
  if (byte < 0xE0) return {2};
  if (byte == 0xE0) return {3, 0xA0};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte < 0xF0) return {3};
  if (byte == 0xF0) return {4, 0x90};
  if (byte < 0xF4) return {4};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0};
}
