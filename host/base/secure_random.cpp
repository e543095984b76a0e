/*
 * Draws random bytes from the kernel and spells them as hex, and compares two texts without
 * stopping at the first difference.
 */
#include "host/base/secure_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

std::string random_hex(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so it is called
  // until the buffer is full; any other failure throws rather than return a partly filled result.
  while (filled < byte_count) {
    const ssize_t got = getrandom(bytes.data() + filled, byte_count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(byte_count * 2);
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0x0F];
  }
  return hex;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  const std::size_t length = a.size() > b.size() ? a.size() : b.size();
  // Unequal lengths count as a difference from the start: the shorter text is padded with zeros
  // below, so "a" and "a\0" would otherwise match.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference |= static_cast<unsigned char>(x ^ y);
  }
  return difference == 0;
}
