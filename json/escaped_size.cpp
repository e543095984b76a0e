#include "json/escaped_size.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>

#include "support/cpu.hpp"

// Each byte adds a fixed amount to the escaped length: a character outside ASCII
// becomes one six-byte escape (two beyond U+FFFF) counted at its lead byte, and its
// continuation bytes add nothing. So the length is a sum over bytes, which vectors add
// up many bytes at a time.

namespace {

constexpr auto byte_weights = [] {
  std::array<std::uint8_t, 256> weight{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    if (byte < 0x20) {
      weight[byte] = 6;
    } else if (byte < 0x80) {
      weight[byte] = 1;
    } else if (byte < 0xC0) {
      weight[byte] = 0;
    } else if (byte < 0xF0) {
      weight[byte] = 6;
    } else {
      weight[byte] = 12;
    }
  }
  for (char shortly : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) {
    weight[static_cast<unsigned char>(shortly)] = 2;
  }
  return weight;
}();

std::size_t byte_by_byte(const unsigned char* p, const unsigned char* end) {
  std::size_t size = 0;
  for (; p < end; ++p) size += byte_weights[*p];
  return size;
}

#if defined(__SSE2__)
std::size_t sse2_size(const unsigned char* p, const unsigned char* end) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i six = _mm_set1_epi8(6);
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i minus_one = _mm_set1_epi8(-1);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_continuation = _mm_set1_epi8(static_cast<char>(0xBF));
  const __m128i last_three_byte_lead = _mm_set1_epi8(static_cast<char>(0xEF));
  __m128i sums = zero;
  std::size_t size = 0;
  for (; end - p >= 16; p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed comparisons: bytes from 0x80 on are the negative ones.
    __m128i below_space = _mm_cmplt_epi8(bytes, space);
    __m128i quoted = _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash));
    if (_mm_movemask_epi8(_mm_or_si128(below_space, quoted)) == 0) {
      size += 16;  // plain ASCII, as it stands
      continue;
    }
    __m128i control = _mm_and_si128(below_space, _mm_cmpgt_epi8(bytes, minus_one));
    if (_mm_movemask_epi8(control) != 0) {
      size += byte_by_byte(p, p + 16);
      continue;
    }
    __m128i high = _mm_cmplt_epi8(bytes, zero);
    __m128i lead = _mm_and_si128(high, _mm_cmpgt_epi8(bytes, last_continuation));
    __m128i four_byte_lead = _mm_and_si128(high, _mm_cmpgt_epi8(bytes, last_three_byte_lead));
    __m128i weight =
        _mm_add_epi8(_mm_add_epi8(_mm_andnot_si128(high, one), _mm_and_si128(quoted, one)),
                     _mm_add_epi8(_mm_and_si128(lead, six), _mm_and_si128(four_byte_lead, six)));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(weight, zero));
  }
  alignas(16) std::uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
  return size + lanes[0] + lanes[1] + byte_by_byte(p, end);
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t avx2_size(const unsigned char* p,
                                                      const unsigned char* end) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i six = _mm256_set1_epi8(6);
  const __m256i five = _mm256_set1_epi8(5);
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i sixteen = _mm256_set1_epi8(0x10);
  const __m256i short_controls = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 0, 4, 4, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 0, 4, 4, 0, 0);
  const __m256i minus_one = _mm256_set1_epi8(-1);
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i last_continuation = _mm256_set1_epi8(static_cast<char>(0xBF));
  const __m256i last_three_byte_lead = _mm256_set1_epi8(static_cast<char>(0xEF));
  __m256i sums = zero;
  std::size_t size = 0;
  for (; end - p >= 32; p += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Signed comparisons: bytes from 0x80 on are the negative ones.
    __m256i below_space = _mm256_cmpgt_epi8(space, bytes);
    __m256i quoted =
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash));
    if (_mm256_movemask_epi8(_mm256_or_si256(below_space, quoted)) == 0) {
      size += 32;  // plain ASCII, as it stands
      continue;
    }
    __m256i control = _mm256_and_si256(below_space, _mm256_cmpgt_epi8(bytes, minus_one));
    __m256i high = _mm256_cmpgt_epi8(zero, bytes);
    __m256i lead = _mm256_and_si256(high, _mm256_cmpgt_epi8(bytes, last_continuation));
    __m256i four_byte_lead = _mm256_and_si256(high, _mm256_cmpgt_epi8(bytes, last_three_byte_lead));
    // \b \t \n \f \r take 2 bytes where other control characters take 6.
    __m256i shortened = _mm256_and_si256(_mm256_shuffle_epi8(short_controls, bytes),
                                         _mm256_cmpgt_epi8(sixteen, bytes));
    __m256i weight = _mm256_add_epi8(
        _mm256_add_epi8(_mm256_andnot_si256(high, one), _mm256_and_si256(quoted, one)),
        _mm256_add_epi8(
            _mm256_add_epi8(_mm256_and_si256(lead, six), _mm256_and_si256(four_byte_lead, six)),
            _mm256_and_si256(control, five)));
    weight = _mm256_sub_epi8(weight, shortened);
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(weight, zero));
  }
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return size + lanes[0] + lanes[1] + lanes[2] + lanes[3] + byte_by_byte(p, end);
}
#endif

}  // namespace

std::size_t escaped_size(std::string_view valid_utf8) {
  auto p = reinterpret_cast<const unsigned char*>(valid_utf8.data());
  const unsigned char* end = p + valid_utf8.size();
#if defined(__x86_64__)
  if (cpu_has_avx2()) return avx2_size(p, end);
#endif
#if defined(__SSE2__)
  return sse2_size(p, end);
#else
  return byte_by_byte(p, end);
#endif
}
