#include "json/wide_escapes.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

namespace {

/// "\uXXXX" for the four 16-bit code units in the low half of `units`, into 24 bytes.
__attribute__((target("avx2"))) void write_units(__m128i units, char* out) {
  const __m128i digits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(units, 4), low_nibble));
  __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(units, low_nibble));
  // Byte 4k + 0..3 of `hex`: the digits of the low byte of unit k, then of its high byte.
  __m128i hex = _mm_unpacklo_epi8(high, low);
  const __m128i first_order = _mm_setr_epi8(-1, -1, 2, 3, 0, 1, -1, -1, 6, 7, 4, 5, -1, -1, 10, 11);
  const __m128i first_marks =
      _mm_setr_epi8('\\', 'u', 0, 0, 0, 0, '\\', 'u', 0, 0, 0, 0, '\\', 'u', 0, 0);
  const __m128i second_order =
      _mm_setr_epi8(8, 9, -1, -1, 14, 15, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i second_marks = _mm_setr_epi8(0, 0, '\\', 'u', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  __m128i first = _mm_or_si128(_mm_shuffle_epi8(hex, first_order), first_marks);
  __m128i second = _mm_or_si128(_mm_shuffle_epi8(hex, second_order), second_marks);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), second);
}

/// Four three-byte sequences at `p`, their bytes spread one sequence per 32-bit lane.
__attribute__((target("avx2"))) void escape_four_triples(const unsigned char* p, char* out) {
  __m128i triples =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                       _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
  const __m128i six_bits = _mm_set1_epi32(0x3F);
  __m128i code = _mm_or_si128(
      _mm_or_si128(_mm_slli_epi32(_mm_and_si128(triples, _mm_set1_epi32(0x0F)), 12),
                   _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(triples, 8), six_bits), 6)),
      _mm_and_si128(_mm_srli_epi32(triples, 16), six_bits));
  write_units(_mm_packus_epi32(code, code), out);
}

/// Four two-byte sequences at `p`, one per 16-bit lane.
__attribute__((target("avx2"))) void escape_four_pairs(const unsigned char* p, char* out) {
  __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  __m128i code = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0x1F)), 6),
                              _mm_and_si128(_mm_srli_epi16(pairs, 8), _mm_set1_epi16(0x3F)));
  write_units(code, out);
}

bool all_in(const unsigned char* p, std::size_t step, unsigned low, unsigned high) {
  for (std::size_t i = 0; i < 4 * step; i += step) {
    if (p[i] < low || p[i] > high) return false;
  }
  return true;
}

}  // namespace

std::size_t escape_four_wide(const unsigned char* p, char* out) {
  // In valid UTF-8 the lead bytes alone tell: continuation bytes follow each of them.
  if (all_in(p, 3, 0xE0, 0xEF)) {
    escape_four_triples(p, out);
    return 12;
  }
  if (all_in(p, 2, 0xC0, 0xDF)) {
    escape_four_pairs(p, out);
    return 8;
  }
  return 0;
}

#else

std::size_t escape_four_wide(const unsigned char*, char*) { return 0; }

#endif
