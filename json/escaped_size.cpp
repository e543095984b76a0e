/*
 * Adds up how long a text becomes once escaped, without producing the escapes. Three sizers give
 * the same sum at different speeds: 32 bytes a step with AVX2, 16 with SSE2 and 8 in plain code.
 * The byte table defines the weights; the vector code rebuilds them from comparisons and falls
 * back on the table for the tail shorter than a step. A change to one weight therefore has to be
 * made in the table and in both vector sizers.
 */
#include "json/escaped_size.hpp"

#include <array>
#include <cstdint>

#include "json/string_bytes.hpp"
#include "support/vector_intrinsics.hpp"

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
  // Has to follow the loop, which gave these characters 6 or 1 according to their range.
  for (auto [character, letter] : short_escapes) weight[static_cast<unsigned char>(character)] = 2;
  return weight;
}();

const unsigned char* begin_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::size_t byte_by_byte(const unsigned char* p, const unsigned char* end) {
  std::size_t size = 0;
  for (; p < end; ++p) size += byte_weights[*p];
  return size;
}

#if defined(__x86_64__)
/// What a short escape saves on a six-byte one, for the control characters below 16 in
/// each lane: the AVX2 sizer looks them up by the byte's low half.
constexpr auto short_control_savings = [] {
  // The saving is 6 - 2 = 4. Each entry is stored twice, 16 apart, because the AVX2 shuffle looks
  // up each 16-byte half of a vector in the same half of the table: a newline needs it at 10 and
  // at 26.
  std::array<char, 32> saving{};
  for (auto [character, letter] : short_escapes) {
    if (character < 16) saving[character] = saving[16 + character] = 4;
  }
  return saving;
}();

// The attribute lets this function use AVX2 even when the rest of the build does not, so it may
// run only on a processor that has it.
__attribute__((target("avx2"))) std::size_t size_avx2(std::string_view text) {
  const unsigned char* p = begin_of(text);
  const unsigned char* end = p + text.size();
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i six = _mm256_set1_epi8(6);
  const __m256i five = _mm256_set1_epi8(5);
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i sixteen = _mm256_set1_epi8(0x10);
  const __m256i short_controls =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(short_control_savings.data()));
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
    // Since bytes from 0x80 on are negative, `below_space` covers them as well as the control
    // characters. Together with the quoted ones, these are all the bytes whose weight is not 1.
    if (_mm256_movemask_epi8(_mm256_or_si256(below_space, quoted)) == 0) {
      size += 32;  // plain ASCII, as it stands
      continue;
    }
    // Taking out the negative bytes leaves just 0x00 to 0x1F.
    __m256i control = _mm256_and_si256(below_space, _mm256_cmpgt_epi8(bytes, minus_one));
    __m256i high = _mm256_cmpgt_epi8(zero, bytes);
    // As signed values, continuation bytes run from -128 to -65 (0xBF), and lead bytes lie above
    // that: 0xC3 is -61. Four-byte leads start at 0xF0, which is -16 and so above 0xEF at -17.
    __m256i lead = _mm256_and_si256(high, _mm256_cmpgt_epi8(bytes, last_continuation));
    __m256i four_byte_lead = _mm256_and_si256(high, _mm256_cmpgt_epi8(bytes, last_three_byte_lead));
    // \b \t \n \f \r take 2 bytes where other control characters take 6.
    __m256i shortened = _mm256_and_si256(_mm256_shuffle_epi8(short_controls, bytes),
                                         _mm256_cmpgt_epi8(sixteen, bytes));
    // Each ASCII byte starts at 1; a quoted one adds 1, a control character 5. A lead byte starts
    // at 0 and adds 6, or 12 when it opens four bytes. Continuation bytes stay at 0.
    __m256i weight = _mm256_add_epi8(
        _mm256_add_epi8(_mm256_andnot_si256(high, one), _mm256_and_si256(quoted, one)),
        _mm256_add_epi8(
            _mm256_add_epi8(_mm256_and_si256(lead, six), _mm256_and_si256(four_byte_lead, six)),
            _mm256_and_si256(control, five)));
    // A newline comes to 1 + 5 - 4 = 2. The lookup sees only the low half of a byte, so '*' (0x2A)
    // would find the newline's saving; the comparison with 16 rules it out. Bytes from 0x80 on
    // pass that comparison, but the shuffle gives zero for them.
    weight = _mm256_sub_epi8(weight, shortened);
    // Adds each group of eight weights into a 64-bit lane. Weights reach 12 at most, so neither
    // the bytes nor the lanes overflow.
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(weight, zero));
  }
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return size + lanes[0] + lanes[1] + lanes[2] + lanes[3] + byte_by_byte(p, end);
}
#else
// Keeps the table below complete on other processors; the null entry must not be called.
constexpr EscapedSizer size_avx2 = nullptr;
#endif

#if defined(__SSE2__)
std::size_t size_sse2(std::string_view text) {
  const unsigned char* p = begin_of(text);
  const unsigned char* end = p + text.size();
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
    // SSE2 has no byte shuffle for looking up the savings, so a block holding a control character
    // is summed from the table instead.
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
#else
constexpr EscapedSizer size_sse2 = nullptr;
#endif

std::size_t size_words(std::string_view text) {
  const unsigned char* p = begin_of(text);
  const unsigned char* end = p + text.size();
  std::size_t size = 0;
  for (; end - p >= 8; p += 8) {
    // Counting 8 is right only while all_plain() accepts no byte whose weight differs from 1.
    size += all_plain(load_word(p)) ? 8 : byte_by_byte(p, p + 8);
  }
  return size + byte_by_byte(p, end);
}

constexpr VariantTable<EscapedSizer> sizers{
    .avx2 = size_avx2, .sse2 = size_sse2, .portable = size_words};

}  // namespace

EscapedSizer escaped_sizer(VectorVariant variant) { return sizers[variant]; }
