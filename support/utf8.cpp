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

/// What a lead byte promises: the sequence length, and the range its second byte must
/// fall in (narrower than 80..BF where that rules out overlong forms, surrogates and
/// anything beyond U+10FFFF). Length 0 for a byte that never starts a sequence.
struct Lead {
  std::size_t length;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
};

Lead lead_of(unsigned char byte) {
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

std::string replace_invalid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size() + 16);
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    Lead lead = lead_of(*p);
    std::size_t taken = 1;
    while (taken < lead.length && p + taken < end) {
      unsigned char low = taken == 1 ? lead.second_low : 0x80;
      unsigned char high = taken == 1 ? lead.second_high : 0xBF;
      if (p[taken] < low || p[taken] > high) break;
      ++taken;
    }
    if (taken == lead.length) {
      out.append(reinterpret_cast<const char*>(p), taken);
    } else {
      out += replacement;
    }
    p += taken;
  }
  return out;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}
