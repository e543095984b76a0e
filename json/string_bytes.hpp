#pragma once
// The bytes of a string's text that JSON treats apart: the quote, the backslash and the
// control characters, which end a run of plain text, and the two-character escapes. The
// reader, the writer and the sizer all take them from here.

#include <array>
#include <cstdint>
#include <utility>

#include "support/byte_words.hpp"

/// A quote, a backslash or a control character.
constexpr bool is_special(unsigned char byte) { return byte == '"' || byte == '\\' || byte < 0x20; }

/// Nonzero when any of the 8 bytes of `word` is special.
inline std::uint64_t special_bytes(std::uint64_t word) {
  return bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\');
}

/// A byte the writer copies as it stands: ASCII and not special.
constexpr bool is_plain(unsigned char byte) { return byte < 0x80 && !is_special(byte); }

/// Whether all 8 bytes of `word` are plain.
inline bool all_plain(std::uint64_t word) {
  return (special_bytes(word) | bytes_outside_ascii(word)) == 0;
}

/// The characters with a two-character escape, each with the letter after its backslash.
inline constexpr std::pair<char, char> short_escapes[] = {
    {'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'},
};

/// The letter of each byte's short escape; 0 for a byte without one.
inline constexpr auto short_escape_letters = [] {
  std::array<char, 256> letter{};
  for (auto [character, escape] : short_escapes)
    letter[static_cast<unsigned char>(character)] = escape;
  return letter;
}();

/// What each letter after a backslash stands for; 0 for a letter of no short escape. "\/"
/// is read too, though the writer never escapes a slash.
inline constexpr auto short_escape_meanings = [] {
  std::array<char, 256> meaning{};
  for (auto [character, escape] : short_escapes)
    meaning[static_cast<unsigned char>(escape)] = character;
  meaning['/'] = '/';
  return meaning;
}();
