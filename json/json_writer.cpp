#include "json/json_writer.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "json/escaped_size.hpp"
#include "json/wide_escapes.hpp"
#include "support/cpu.hpp"
#include "support/utf8.hpp"

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t high_bits = 0x8080808080808080ull;

std::uint64_t zero_byte_marks(std::uint64_t word) { return (word - ones) & ~word & high_bits; }

/// Whether any of the 8 bytes is a control character, '"', '\' or not ASCII.
bool needs_escaping(std::uint64_t word) {
  return ((word - ones * 0x20) & ~word & high_bits) | zero_byte_marks(word ^ (ones * '"')) |
         zero_byte_marks(word ^ (ones * '\\')) | (word & high_bits);
}

bool is_plain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

/// Length of the run of bytes at the start that are copied as they stand.
std::size_t plain_run(const unsigned char* begin, const unsigned char* end) {
  const unsigned char* p = begin;
#if defined(__SSE2__)
  // Sixteen bytes at a time. A signed "less than 0x20" also catches every byte of 0x80 and
  // above, so one comparison finds control characters and non-ASCII alike.
  const __m128i below_space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i special =
        _mm_or_si128(_mm_cmplt_epi8(bytes, below_space),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (int mask = _mm_movemask_epi8(special)) {
      return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (needs_escaping(word)) break;
    p += 8;
  }
  while (p < end && is_plain(*p)) ++p;
  return static_cast<std::size_t>(p - begin);
}

char short_escape(unsigned char byte) {
  switch (byte) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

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
    std::memcpy(out, &word, sizeof word);
  } else {
    out[0] = '\\';
    out[1] = 'u';
    for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<char>(digits >> (8 * i));
  }
}

/// The room an escape is begun with: the longest (a surrogate pair) is 12 bytes, and
/// unit() stores 8 bytes for its 6.
constexpr std::size_t escape_room = 14;
static_assert(JsonEncoder::min_room >= escape_room);

/// Escapes the characters at `p` that are not plain, into `out` with room for `room`
/// bytes, until plain text follows, the text ends or the room is below escape_room;
/// returns how many bytes it wrote and advances `p`. The text must be valid UTF-8.
/// Text in another script is mostly escapes in a row, with a lone space or comma between
/// words: those are copied here rather than through the copy of plain runs.
std::size_t escape_run(const unsigned char*& p, const unsigned char* end, char* out,
                       std::size_t room) {
  const bool wide = cpu_has_avx2();
  std::size_t written = 0;
  while (p < end && room - written >= escape_room) {
    unsigned byte = *p;
    if (byte >= 0xC0) {
      if (wide && end - p >= 16 && room - written >= 24) {
        if (std::size_t taken = escape_four_wide(p, out + written)) {
          p += taken;
          written += 24;
          continue;
        }
      }
      std::uint32_t code;
      if (byte < 0xE0) {
        code = decode_utf8(p, 2);
        p += 2;
      } else if (byte < 0xF0) {
        code = decode_utf8(p, 3);
        p += 3;
      } else {
        code = decode_utf8(p, 4) - 0x10000;
        p += 4;
        unit(out + written, 0xD800 + (code >> 10));
        unit(out + written + 6, 0xDC00 + (code & 0x3FF));
        written += 12;
        continue;
      }
      unit(out + written, code);
      written += 6;
    } else if (is_plain(static_cast<unsigned char>(byte))) {
      if (end - p >= 2 && is_plain(p[1])) break;  // a run: the fast copy takes it
      out[written++] = static_cast<char>(byte);
      ++p;
    } else if (char letter = short_escape(static_cast<unsigned char>(byte))) {
      out[written] = '\\';
      out[written + 1] = letter;
      written += 2;
      ++p;
    } else {
      unit(out + written, byte);
      written += 6;
      ++p;
    }
  }
  return written;
}

}  // namespace

JsonEncoder::JsonEncoder(const JsonValue& value, JsonStyle style) { add(value, style); }

void JsonEncoder::add_raw(std::string_view text) {
  pieces_.push_back({text, false});
  size_ += text.size();
}

void JsonEncoder::add_string(std::string_view text, bool checked_utf8) {
  if (!checked_utf8 && !is_valid_utf8(text)) valid_ = false;
  add_raw("\"");
  if (valid_) {
    pieces_.push_back({text, true});
    size_ += escaped_size(text);
  }
  add_raw("\"");
}

void JsonEncoder::add(const JsonValue& value, JsonStyle style) {
  switch (value.type()) {
    case JsonType::null:
      return add_raw("null");
    case JsonType::false_value:
      return add_raw("false");
    case JsonType::true_value:
      return add_raw("true");
    case JsonType::number:
      return add_raw(value.text());
    case JsonType::string:
      return add_string(value.text(), value.checked_utf8());
    case JsonType::array: {
      add_raw("[");
      std::span<const JsonValue> items = value.items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) add_raw(style.item_separator);
        add(items[i], style);
      }
      return add_raw("]");
    }
    case JsonType::object: {
      add_raw("{");
      std::span<const JsonValue> items = value.items();
      std::span<const std::string_view> names = value.names();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) add_raw(style.item_separator);
        add_string(names[i], false);
        add_raw(style.name_separator);
        add(items[i], style);
      }
      return add_raw("}");
    }
  }
}

std::size_t JsonEncoder::fill(char* out, std::size_t room) {
  std::size_t written = 0;
  while (next_piece_ < pieces_.size()) {
    const Piece& piece = pieces_[next_piece_];
    if (!piece.escaped) {
      std::size_t count = std::min(piece.text.size() - offset_, room - written);
      if (count > 0) std::memcpy(out + written, piece.text.data() + offset_, count);
      written += count;
      offset_ += count;
    } else {
      auto p = reinterpret_cast<const unsigned char*>(piece.text.data()) + offset_;
      const unsigned char* end =
          reinterpret_cast<const unsigned char*>(piece.text.data()) + piece.text.size();
      // Runs of plain text are copied whole; an escape is only begun where all of it fits.
      while (p < end && room - written >= escape_room) {
        const unsigned char* stop =
            end - p > static_cast<std::ptrdiff_t>(room - written) ? p + (room - written) : end;
        std::size_t run = plain_run(p, stop);
        std::memcpy(out + written, p, run);
        written += run;
        p += run;
        written += escape_run(p, end, out + written, room - written);
      }
      offset_ =
          static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(piece.text.data()));
    }
    if (offset_ < piece.text.size()) break;  // out of room
    ++next_piece_;
    offset_ = 0;
  }
  return written;
}

std::optional<ByteBuffer> encode_json(const JsonValue& value, JsonStyle style) {
  JsonEncoder encoder(value, style);
  if (!encoder.valid()) return std::nullopt;
  ByteBuffer text;
  text.resize(encoder.size() + JsonEncoder::min_room);  // the last step needs its room too
  std::size_t written = 0;
  while (std::size_t got = encoder.fill(text.data() + written, text.size() - written)) {
    written += got;
  }
  text.resize(written);
  return text;
}

void append_display_text(const JsonValue& value, std::string& out) {
  // The one integer literal that is not its own decimal form: zero has no sign.
  if (value.type() == JsonType::number && value.text() == "-0") {
    out += '0';
    return;
  }
  if (value.type() == JsonType::string || value.type() == JsonType::number) {
    out += value.text();
    return;
  }
  std::optional<ByteBuffer> text = encode_json(value, compact_style);
  if (text) out += text->view();
}

std::string display_text(const JsonValue& value) {
  std::string shown;
  append_display_text(value, shown);
  return shown;
}
