#include "support/utf8_blocks.hpp"

#if defined(__x86_64__)

#include <cstring>

#include "support/vector_intrinsics.hpp"

// With AVX2, 32 bytes at a time by the table look-ups of Keiser and Lemire ("Validating
// UTF-8 in less than one instruction per byte"): each error bit names a way in which a
// byte and the one before it cannot go together, and three tables, indexed by the high
// and low half of the byte before and the high half of the byte, all set it for such a
// pair. Whether a byte must be the third or fourth of a sequence is checked apart.
namespace {

constexpr char too_short = 1 << 0;       // a lead byte or ASCII after a lead byte
constexpr char too_long = 1 << 1;        // a continuation byte after ASCII
constexpr char overlong_3 = 1 << 2;      // E0 80..9F
constexpr char too_large = 1 << 3;       // F4 90..BF, F5..FF
constexpr char surrogate = 1 << 4;       // ED A0..BF
constexpr char overlong_2 = 1 << 5;      // C0, C1
constexpr char too_large_1000 = 1 << 6;  // F5..FF 80..8F
constexpr char overlong_4 = 1 << 6;      // F0 80..8F
constexpr char two_continuations = static_cast<char>(1 << 7);
constexpr char carry = too_short | too_long | two_continuations;

__attribute__((target("avx2"))) __m256i table(char b0, char b1, char b2, char b3, char b4, char b5,
                                              char b6, char b7, char b8, char b9, char b10,
                                              char b11, char b12, char b13, char b14, char b15) {
  return _mm256_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15, b0,
                          b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15);
}

/// The 32 bytes that end `n` bytes before the end of `input`, `previous` just before it.
template <int n>
__attribute__((target("avx2"))) __m256i earlier(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
}

__attribute__((target("avx2"))) __m256i high_nibbles(__m256i bytes) {
  return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

/// The error bits of a block that is not all ASCII, `previous` being the block before.
__attribute__((target("avx2"))) __m256i block_errors(__m256i input, __m256i previous) {
  const __m256i by_first_high =
      table(too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
            two_continuations, two_continuations, two_continuations, two_continuations,
            too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
            too_short | too_large | too_large_1000 | overlong_4);
  const char large = carry | too_large | too_large_1000;
  const __m256i by_first_low =
      table(carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry,
            carry | too_large, large, large, large, large, large, large, large, large,
            large | surrogate, large, large);
  const char continuation_8 =
      too_long | overlong_2 | two_continuations | overlong_3 | too_large_1000 | overlong_4;
  const char continuation_9 = too_long | overlong_2 | two_continuations | overlong_3 | too_large;
  const char continuation_ab = too_long | overlong_2 | two_continuations | surrogate | too_large;
  const __m256i by_second_high =
      table(too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
            continuation_8, continuation_9, continuation_ab, continuation_ab, too_short, too_short,
            too_short, too_short);

  __m256i before = earlier<1>(input, previous);
  __m256i pair = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(by_first_high, high_nibbles(before)),
          _mm256_shuffle_epi8(by_first_low, _mm256_and_si256(before, _mm256_set1_epi8(0x0F)))),
      _mm256_shuffle_epi8(by_second_high, high_nibbles(input)));
  // The third byte after E0..EF and the fourth after F0..F7 must be continuation bytes:
  // exactly where the pair check saw two continuations in a row.
  __m256i third = _mm256_subs_epu8(earlier<2>(input, previous), _mm256_set1_epi8(0xE0 - 0x80));
  __m256i fourth = _mm256_subs_epu8(earlier<3>(input, previous), _mm256_set1_epi8(0xF0 - 0x80));
  __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(pair, must_continue);
}

/// Nonzero where the block ends inside a sequence that the next block must finish.
__attribute__((target("avx2"))) __m256i unfinished(__m256i input) {
  const __m256i last_allowed =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                       static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  return _mm256_subs_epu8(input, last_allowed);
}

struct Check {
  __m256i errors;
  __m256i previous;
  __m256i previous_unfinished;
};

__attribute__((target("avx2"))) void check_block(Check& check, __m256i input) {
  if (_mm256_movemask_epi8(input) == 0) {
    check.errors = _mm256_or_si256(check.errors, check.previous_unfinished);
    check.previous_unfinished = _mm256_setzero_si256();
  } else {
    check.errors = _mm256_or_si256(check.errors, block_errors(input, check.previous));
    check.previous_unfinished = unfinished(input);
  }
  check.previous = input;
}

}  // namespace

__attribute__((target("avx2"))) bool utf8_blocks_valid(const unsigned char* p,
                                                       const unsigned char* end) {
  Check check{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  for (; end - p >= 32; p += 32) {
    check_block(check, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  // The rest, padded with NUL bytes: ASCII, so a sequence cut short there is an error.
  alignas(32) unsigned char last[32] = {};
  std::memcpy(last, p, static_cast<std::size_t>(end - p));
  check_block(check, _mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
  __m256i errors = _mm256_or_si256(check.errors, check.previous_unfinished);
  return _mm256_testz_si256(errors, errors) != 0;
}

__attribute__((target("avx2"))) const unsigned char* first_utf8_block_in_error(
    const unsigned char* previous, const unsigned char* p, const unsigned char* end) {
  __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous));
  __m256i pending = unfinished(before);
  for (; end - p >= 32; p += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (_mm256_movemask_epi8(bytes) == 0) {
      // Plain ASCII: wrong only where it cuts short a sequence of the block before.
      if (!_mm256_testz_si256(pending, pending)) return p;
      pending = _mm256_setzero_si256();
    } else {
      __m256i errors = block_errors(bytes, before);
      if (!_mm256_testz_si256(errors, errors)) return p;
      pending = unfinished(bytes);
    }
    before = bytes;
  }
  return p;
}

#endif
