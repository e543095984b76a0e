#pragma once
// Eight bytes at a time in plain C++: the portable variant of the text loops asks of a whole
// word at once whether any of its bytes needs a closer look.

#include <cstdint>
#include <cstring>

inline constexpr std::uint64_t low_bits = 0x0101010101010101ull;
inline constexpr std::uint64_t high_bits = 0x8080808080808080ull;

inline std::uint64_t load_word(const void* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline void store_word(void* bytes, std::uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

/// Nonzero when a byte of `word` is below `limit` (0x80 at most).
inline std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
  return (word - low_bits * limit) & ~word & high_bits;
}

/// Nonzero when a byte of `word` is `byte`.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
  return bytes_below(word ^ (low_bits * byte), 1);
}

/// Nonzero when a byte of `word` is outside ASCII.
inline std::uint64_t bytes_outside_ascii(std::uint64_t word) { return word & high_bits; }
