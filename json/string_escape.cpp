#include "json/string_escape.hpp"

#include <bit>
#include <cstdint>

#include "json/string_bytes.hpp"
#include "support/utf8.hpp"
#include "support/vector_intrinsics.hpp"

namespace {

/// Writes "\uXXXX" for one UTF-16 code unit, in lower-case hexadecimal, as one 8-byte
/// store: `out` needs room for 8 bytes, of which the last two are left to be overwritten.
void unit(char* out, std::uint32_t code) {
  // One nibble per byte, the most significant in the first byte; then each becomes its
  // digit: '0' added, and 39 more ('a' - '0' - 10) where the nibble is above 9.
  std::uint32_t nibbles =
      (code >> 12) | ((code >> 8) & 0xF) << 8 | ((code >> 4) & 0xF) << 16 | (code & 0xF) << 24;
  std::uint32_t above_nine = ((nibbles + 0x06060606u) >> 4) & 0x01010101u;
  std::uint32_t digits = nibbles + 0x30303030u + above_nine * 39;
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word =
        std::uint64_t{'\\'} | std::uint64_t{'u'} << 8 | std::uint64_t{digits} << 16;
    store_word(out, word);
  } else {
    out[0] = '\\';
    out[1] = 'u';
    for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<char>(digits >> (8 * i));
  }
}

/// Writes the one character at `p` (plain or not), escaped where it must be, and
/// advances `p` past it; returns how many bytes it wrote (escape_room at most).
inline std::size_t escape_one(const unsigned char*& p, char* out) {
  unsigned byte = *p;
  if (byte >= 0xC0) {
    std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    std::uint32_t code = decode_utf8(p, length);
    p += length;
    if (code < 0x10000) {
      unit(out, code);
      return 6;
    }
    code -= 0x10000;
    unit(out, 0xD800 + (code >> 10));
    unit(out + 6, 0xDC00 + (code & 0x3FF));
    return 12;
  }
  ++p;
  if (is_plain(static_cast<unsigned char>(byte))) {
    out[0] = static_cast<char>(byte);
    return 1;
  }
  if (char letter = short_escape_letters[byte]) {
    out[0] = '\\';
    out[1] = letter;
    return 2;
  }
  unit(out, byte);
  return 6;
}

// The twins below copy runs of plain text as wide as they can and leave the rest to
// escape_one. A vector is stored whole wherever there is room for it, even when it holds
// the end of a run: what lies past the run is overwritten by what comes next.

#if defined(__x86_64__)
// With AVX2, the bulk of a text in another script, runs of two-byte or of three-byte
// characters, becomes its escapes four characters at a time.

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

/// Escapes the four characters at `p` into 24 bytes when they are all two-byte or all
/// three-byte sequences; returns how many bytes of text it took, 0 otherwise. 16 bytes
/// from `p` must be readable.
__attribute__((target("avx2"))) std::size_t escape_four(const unsigned char* p, char* out) {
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

__attribute__((target("avx2"))) std::size_t escape_avx2(const unsigned char*& p,
                                                        const unsigned char* end, char* out,
                                                        std::size_t room) {
  const __m256i below_space = _mm256_set1_epi8(0x20);
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  std::size_t written = 0;
  while (p < end && room - written >= escape_room) {
    if (*p >= 0xC0 && end - p >= 16 && room - written >= 24) {
      if (std::size_t taken = escape_four(p, out + written)) {
        p += taken;
        written += 24;
        continue;
      }
    } else if (end - p >= 32 && room - written >= 32 && is_plain(p[0]) && is_plain(p[1])) {
      // A run of plain text (a lone space between words of another script is left to
      // escape_one). A signed "less than 0x20" also catches every byte of 0x80 and above.
      do {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), bytes);
        __m256i special = _mm256_or_si256(
            _mm256_cmpgt_epi8(below_space, bytes),
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash)));
        if (auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(special))) {
          auto run = static_cast<std::size_t>(__builtin_ctz(mask));
          p += run;
          written += run;
          // A newline, quote or tab between runs (text mostly is lines) is written here,
          // and the copy goes on; anything else is left to escape_one.
          char letter = short_escape_letters[*p];
          if (letter == 0 || room - written < 2) break;
          out[written] = '\\';
          out[written + 1] = letter;
          written += 2;
          ++p;
          continue;
        }
        p += 32;
        written += 32;
      } while (end - p >= 32 && room - written >= 32);
      continue;
    }
    written += escape_one(p, out + written);
  }
  return written;
}
#else
constexpr StringEscaper escape_avx2 = nullptr;
#endif

#if defined(__SSE2__)
std::size_t escape_sse2(const unsigned char*& p, const unsigned char* end, char* out,
                        std::size_t room) {
  const __m128i below_space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  std::size_t written = 0;
  while (p < end && room - written >= escape_room) {
    while (end - p >= 16 && room - written >= 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), bytes);
      __m128i special = _mm_or_si128(
          _mm_cmplt_epi8(bytes, below_space),
          _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
      if (auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(special))) {
        auto run = static_cast<std::size_t>(__builtin_ctz(mask));
        p += run;
        written += run;
        break;
      }
      p += 16;
      written += 16;
    }
    if (p == end || room - written < escape_room) break;
    written += escape_one(p, out + written);
  }
  return written;
}
#else
constexpr StringEscaper escape_sse2 = nullptr;
#endif

std::size_t escape_words(const unsigned char*& p, const unsigned char* end, char* out,
                         std::size_t room) {
  std::size_t written = 0;
  while (p < end && room - written >= escape_room) {
    if (end - p >= 8) {
      std::uint64_t word = load_word(p);
      if (all_plain(word)) {
        store_word(out + written, word);
        p += 8;
        written += 8;
        continue;
      }
    }
    written += escape_one(p, out + written);
  }
  return written;
}

constexpr VariantTable<StringEscaper> escapers{
    .avx2 = escape_avx2, .sse2 = escape_sse2, .portable = escape_words};

}  // namespace

StringEscaper string_escaper(VectorVariant variant) { return escapers[variant]; }
