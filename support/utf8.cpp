#include "support/utf8.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "support/cpu.hpp"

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

/// Where a walk over UTF-8 stopped: at `end`, at the first byte of an ill-formed
/// sequence, or at a sequence cut short by `end`.
struct Utf8Stop {
  const unsigned char* at;
  bool ill_formed;
};

/// Walks over well-formed sequences from `p`, a byte at a time (and plain ASCII many at a
/// time). A sequence cut short by `end` is ill-formed only when `last`: else more may come.
Utf8Stop walk_utf8(const unsigned char* p, const unsigned char* end, bool last) {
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
      if (lead < 0xC2 || lead > 0xF4) return {p, true};
      const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      // What is there of a sequence cut short may already be wrong.
      const std::size_t there = std::min(length, static_cast<std::size_t>(end - p));
      bool well_formed = true;
      for (std::size_t i = 1; i < there; ++i) well_formed = well_formed && is_continuation(p[i]);
      if (there > 1 && ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F) ||
                        (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F))) {
        well_formed = false;
      }
      if (!well_formed) return {p, true};
      if (there < length) return {p, last};
      p += length;
    }
  }
  return {p, false};
}

#if defined(__x86_64__)
// With AVX2, 32 bytes at a time by the table look-ups of Keiser and Lemire ("Validating
// UTF-8 in less than one instruction per byte"): each error bit names a way in which a
// byte and the one before it cannot go together, and three tables, indexed by the high
// and low half of the byte before and the high half of the byte, all set it for such a
// pair. Whether a byte must be the third or fourth of a sequence is checked apart.
namespace wide {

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

__attribute__((target("avx2"))) bool is_valid(const unsigned char* p, const unsigned char* end) {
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

/// Checks the whole blocks of 32 bytes from `p` on, `previous` holding the 32 bytes before
/// the first. Returns where the first block with an error starts, or where the whole
/// blocks end; a sequence that the bytes after them must finish is no error yet.
__attribute__((target("avx2"))) const unsigned char* check_blocks(const unsigned char* previous,
                                                                  const unsigned char* p,
                                                                  const unsigned char* end) {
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

}  // namespace wide
#endif

}  // namespace

Utf8Stream::Utf8Stream() {
#if defined(__x86_64__)
  wide_ = cpu_has_avx2();
#endif
}

void Utf8Stream::check(const char* text, std::size_t size, bool last) {
  if (first_invalid_ != none) {
    checked_ = std::max(checked_, size);
    return;
  }
  if (checked_ >= size && !last) return;
  auto start = reinterpret_cast<const unsigned char*>(text);
  if (wide_) return check_wide(start, size, last);
  Utf8Stop stop = walk_utf8(start + checked_, start + size, last);
  if (stop.ill_formed) {
    first_invalid_ = static_cast<std::size_t>(stop.at - start);
    checked_ = size;
  } else {
    checked_ = static_cast<std::size_t>(stop.at - start);
  }
}

void Utf8Stream::check_wide(const unsigned char* text, std::size_t size, bool last) {
#if defined(__x86_64__)
  const unsigned char* p = text + checked_;
  const unsigned char* end = text + size;
  const unsigned char* stop = wide::check_blocks(previous_, p, end);
  // The 32 bytes before the stop, as they arrived: the parser has not yet read them.
  if (stop != p) std::memcpy(previous_, stop - 32, 32);
  if (end - stop >= 32) return locate(text, stop, 32, size, false);
  checked_ = static_cast<std::size_t>(stop - text);
  if (!last) return;
  // The rest, padded with NUL bytes: ASCII, so a sequence cut short there is an error.
  alignas(32) unsigned char rest[32] = {};
  std::memcpy(rest, stop, static_cast<std::size_t>(end - stop));
  if (wide::check_blocks(previous_, rest, rest + 32) == rest) {
    return locate(text, stop, static_cast<std::size_t>(end - stop), size, true);
  }
  checked_ = size;
#else
  (void)text;
  (void)size;
  (void)last;
#endif
}

void Utf8Stream::locate(const unsigned char* text, const unsigned char* block, std::size_t length,
                        std::size_t size, bool last) {
  // The block check only says that something is wrong. The sequence at fault begins in
  // this block or in the last three bytes of the one before, whose bytes are kept as they
  // arrived: a walk from the first sequence that begins there finds it.
  unsigned char bytes[64];
  std::memcpy(bytes, previous_, 32);
  std::memcpy(bytes + 32, block, length);
  std::size_t from = 0;
  while (from < 3 && is_continuation(bytes[from])) ++from;
  Utf8Stop stop = walk_utf8(bytes + from, bytes + 32 + length, last);
  auto block_start = static_cast<std::size_t>(block - text);
  first_invalid_ =
      stop.ill_formed ? block_start - 32 + static_cast<std::size_t>(stop.at - bytes) : block_start;
  checked_ = size;
}

bool is_valid_utf8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
#if defined(__x86_64__)
  // Short texts (names, paths) are done before the wide check would have begun.
  if (text.size() >= 64 && cpu_has_avx2()) return wide::is_valid(p, end);
#endif
  return !walk_utf8(p, end, true).ill_formed;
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
