#include "support/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080ull;

std::uint64_t load8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool is_valid_utf8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    // Plain ASCII is by far the common case: skip it sixteen or eight bytes at a time.
#if defined(__SSE2__)
    while (end - p >= 16 &&
           _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0) {
      p += 16;
    }
#endif
    while (end - p >= 8 && (load8(p) & high_bits) == 0) p += 8;
    // Then one sequence at a time, each length with its own checks; the second byte
    // rules out overlong forms, surrogates and anything beyond U+10FFFF.
    while (p < end) {
      unsigned char lead = *p;
      if (lead < 0x80) {
        ++p;
        if (p < end && *p < 0x80) break;  // back to the fast loop for a run of ASCII
        continue;
      }
      if (lead < 0xE0) {
        if (lead < 0xC2 || end - p < 2 || !is_continuation(p[1])) return false;
        p += 2;
      } else if (lead < 0xF0) {
        if (end - p < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) return false;
        if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F)) return false;
        p += 3;
      } else {
        if (lead > 0xF4 || end - p < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) ||
            !is_continuation(p[3])) {
          return false;
        }
        if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F)) return false;
        p += 4;
      }
    }
  }
  return true;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}
