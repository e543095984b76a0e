#include "json/string_scan.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "json/string_bytes.hpp"
#include "support/vector_intrinsics.hpp"

namespace {

/// The longest escape: a surrogate pair, \uXXXX\uXXXX.
constexpr std::size_t longest_escape = 12;

constexpr auto hex_digits = [] {
  std::array<std::int8_t, 256> value{};
  value.fill(-1);
  for (int digit = 0; digit < 10; ++digit) value['0' + digit] = static_cast<std::int8_t>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    value['a' + digit] = static_cast<std::int8_t>(10 + digit);
    value['A' + digit] = static_cast<std::int8_t>(10 + digit);
  }
  return value;
}();

/// The code unit written as four hexadecimal digits at `p`, or -1.
int hex4(const char* p) {
  int unit = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = hex_digits[static_cast<unsigned char>(p[i])];
    if (digit < 0) return -1;
    unit = unit << 4 | digit;
  }
  return unit;
}

/// Writes `code` as UTF-8 at `out`; returns how many bytes.
std::size_t put_utf8(char* out, std::uint32_t code) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | code >> 6);
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | code >> 12);
    out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | code >> 18);
  out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

/// The escape at `in` (a backslash) decoded to `out`; false, with `end` set, where the
/// scan must stop. The decoded form is never longer than the escape, so `out` stays
/// behind `in`, and all of the escape is read before any of it is written.
inline bool unescape(char* text, std::size_t size, bool last, StringScan& scan, StringEnd& end) {
  const char* escape = text + scan.in;
  if (!last && size - scan.in < longest_escape) {
    end = StringEnd::need_more;
    return false;
  }
  if (char decoded = short_escape_meanings[static_cast<unsigned char>(escape[1])]) {
    text[scan.out++] = decoded;
    scan.in += 2;
    return true;
  }
  if (escape[1] != 'u') {
    end = StringEnd::bad_escape;
    return false;
  }
  int code = hex4(escape + 2);
  std::size_t length = 6;
  if (code >= 0xD800 && code <= 0xDBFF) {
    if (escape[6] != '\\' || escape[7] != 'u') {
      end = StringEnd::bad_surrogate;
      return false;
    }
    int low = hex4(escape + 8);
    if (low < 0) {
      end = StringEnd::bad_hex;
      return false;
    }
    if (low < 0xDC00 || low > 0xDFFF) {
      end = StringEnd::bad_surrogate;
      return false;
    }
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    length = 12;
  } else if (code < 0) {
    end = StringEnd::bad_hex;
    return false;
  } else if (code >= 0xDC00 && code <= 0xDFFF) {
    // Written as the three bytes it would have, which no UTF-8 text may hold.
    scan.lone_low_surrogate = true;
  }
  scan.out += put_utf8(text + scan.out, static_cast<std::uint32_t>(code));
  scan.in += length;
  return true;
}

/// The byte at scan.in ended a run of plain text: a quote, a backslash or a control
/// character. True when the scan goes on past it.
inline bool take_special(char* text, std::size_t size, bool last, StringScan& scan,
                         StringEnd& end) {
  char byte = text[scan.in];
  if (byte == '\\') return unescape(text, size, last, scan, end);
  end = byte == '"' ? StringEnd::closed : StringEnd::control;
  return false;
}

/// Whether a vector of `width` bytes just read is stored back whole where the decoded text
/// goes: when all of it is plain (and an escape came before), or when the gap behind the
/// scan is so wide that what the vector holds past its run overwrites only bytes read.
inline bool store_whole(const StringScan& scan, std::size_t width, bool plain) {
  return scan.in - scan.out >= width || (plain && scan.out != scan.in);
}

/// The vector read held `run` plain bytes, then a special one: moves the run down to where
/// the decoded text goes (stored already, or nothing to do before the first escape), then
/// takes the special byte. True when the scan goes on.
inline bool end_run(char* text, std::size_t size, bool last, StringScan& scan, std::size_t width,
                    std::size_t run, StringEnd& end) {
  if (scan.out != scan.in && scan.in - scan.out < width) {
    std::memmove(text + scan.out, text + scan.in, run);
  }
  scan.in += run;
  scan.out += run;
  return take_special(text, size, last, scan, end);
}

/// Hands the scan's state back to the caller.
inline StringEnd stop(StringScan& state, const StringScan& scan, StringEnd end) {
  state = scan;
  return end;
}

// The twins below work on a copy of the scan's state, which stays in registers (a store
// into the text could change it, as far as the compiler knows), and differ only in how
// many bytes they look at in one step and how.

#if defined(__x86_64__)
__attribute__((target("avx2"))) StringEnd scan_avx2(char* text, std::size_t size, bool last,
                                                    StringScan& state) {
  StringScan scan = state;
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i last_control = _mm256_set1_epi8(0x1F);
  StringEnd end = StringEnd::need_more;
  for (;;) {
    if (!last && size - scan.in < 32) return stop(state, scan, StringEnd::need_more);
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + scan.in));
    __m256i special = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash)),
        _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, last_control), last_control));
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(special));
    if (store_whole(scan, 32, mask == 0)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + scan.out), bytes);
    }
    if (mask == 0) {
      scan.in += 32;
      scan.out += 32;
      continue;
    }
    auto run = static_cast<std::size_t>(__builtin_ctz(mask));
    if (!end_run(text, size, last, scan, 32, run, end)) return stop(state, scan, end);
  }
}
#else
constexpr StringScanner scan_avx2 = nullptr;
#endif

#if defined(__SSE2__)
StringEnd scan_sse2(char* text, std::size_t size, bool last, StringScan& state) {
  StringScan scan = state;
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  StringEnd end = StringEnd::need_more;
  for (;;) {
    if (!last && size - scan.in < 16) return stop(state, scan, StringEnd::need_more);
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + scan.in));
    __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmpeq_epi8(_mm_max_epu8(bytes, last_control), last_control));
    auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(special));
    if (store_whole(scan, 16, mask == 0)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(text + scan.out), bytes);
    }
    if (mask == 0) {
      scan.in += 16;
      scan.out += 16;
      continue;
    }
    auto run = static_cast<std::size_t>(__builtin_ctz(mask));
    if (!end_run(text, size, last, scan, 16, run, end)) return stop(state, scan, end);
  }
}
#else
constexpr StringScanner scan_sse2 = nullptr;
#endif

#if defined(__aarch64__)
StringEnd scan_neon(char* text, std::size_t size, bool last, StringScan& state) {
  StringScan scan = state;
  const uint8x16_t quote = vdupq_n_u8('"');
  const uint8x16_t backslash = vdupq_n_u8('\\');
  const uint8x16_t space = vdupq_n_u8(0x20);
  StringEnd end = StringEnd::need_more;
  for (;;) {
    if (!last && size - scan.in < 16) return stop(state, scan, StringEnd::need_more);
    uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(text + scan.in));
    uint8x16_t special = vorrq_u8(vorrq_u8(vceqq_u8(bytes, quote), vceqq_u8(bytes, backslash)),
                                  vcltq_u8(bytes, space));
    // NEON has no byte mask: narrowing each 16-bit lane by 4 bits leaves 4 bits per byte.
    std::uint64_t mask =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(special), 4)), 0);
    if (store_whole(scan, 16, mask == 0)) {
      vst1q_u8(reinterpret_cast<std::uint8_t*>(text + scan.out), bytes);
    }
    if (mask == 0) {
      scan.in += 16;
      scan.out += 16;
      continue;
    }
    auto run = static_cast<std::size_t>(__builtin_ctzll(mask) / 4);
    if (!end_run(text, size, last, scan, 16, run, end)) return stop(state, scan, end);
  }
}
#else
constexpr StringScanner scan_neon = nullptr;
#endif

StringEnd scan_words(char* text, std::size_t size, bool last, StringScan& state) {
  StringScan scan = state;
  StringEnd end = StringEnd::need_more;
  for (;;) {
    if (!last && size - scan.in < 8) return stop(state, scan, StringEnd::need_more);
    std::uint64_t word = load_word(text + scan.in);
    const bool plain = special_bytes(word) == 0;
    if (store_whole(scan, 8, plain)) store_word(text + scan.out, word);
    if (plain) {
      scan.in += 8;
      scan.out += 8;
      continue;
    }
    std::size_t run = 0;
    while (!is_special(static_cast<unsigned char>(text[scan.in + run]))) ++run;
    if (!end_run(text, size, last, scan, 8, run, end)) return stop(state, scan, end);
  }
}

constexpr VariantTable<StringScanner> scanners{
    .avx2 = scan_avx2, .sse2 = scan_sse2, .neon = scan_neon, .portable = scan_words};

}  // namespace

StringScanner string_scanner(VectorVariant variant) { return scanners[variant]; }
