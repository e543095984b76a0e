#include "client/json_writer.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>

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

/// Two lower-case hexadecimal digits for each byte value.
constexpr auto hex_pairs = [] {
  std::array<char, 512> table{};
  constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 256; ++i) {
    table[2 * i] = digits[i >> 4];
    table[2 * i + 1] = digits[i & 0xF];
  }
  return table;
}();

/// Writes "\uXXXX" for one UTF-16 code unit.
void unit(char* out, std::uint32_t code) {
  out[0] = '\\';
  out[1] = 'u';
  std::memcpy(out + 2, &hex_pairs[(code >> 8) * 2], 2);
  std::memcpy(out + 4, &hex_pairs[(code & 0xFF) * 2], 2);
}

/// The escaped form of the character at `p` (which is not plain) into `out`; returns its
/// length (at most 12) and advances `p`. The text must be valid UTF-8.
std::size_t escape_one(const unsigned char*& p, char* out) {
  unsigned char byte = *p;
  if (char letter = short_escape(byte)) {
    out[0] = '\\';
    out[1] = letter;
    ++p;
    return 2;
  }
  std::size_t length = utf8_sequence_length(byte);
  std::uint32_t code_point = decode_utf8(p, length);
  p += length;
  if (code_point < 0x10000) {
    unit(out, code_point);
    return 6;
  }
  code_point -= 0x10000;
  unit(out, 0xD800 + (code_point >> 10));
  unit(out + 6, 0xDC00 + (code_point & 0x3FF));
  return 12;
}

/// The escaped length of valid UTF-8 text, without writing it.
std::size_t escaped_size(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  std::size_t size = text.size();  // plus what each escape adds to its bytes
  while (p < end) {
    p += plain_run(p, end);
    while (p < end && !is_plain(*p)) {
      unsigned char byte = *p;
      if (byte < 0x80) {
        size += short_escape(byte) ? 1 : 5;
        ++p;
      } else {
        std::size_t length = utf8_sequence_length(byte);
        size += (length == 4 ? 12 : 6) - length;
        p += length;
      }
    }
  }
  return size;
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
  switch (value.type) {
    case JsonType::null:
      return add_raw("null");
    case JsonType::false_value:
      return add_raw("false");
    case JsonType::true_value:
      return add_raw("true");
    case JsonType::number:
      return add_raw(value.text);
    case JsonType::string:
      return add_string(value.text, value.checked_utf8);
    case JsonType::array:
      add_raw("[");
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) add_raw(style.item_separator);
        add(value.items[i], style);
      }
      return add_raw("]");
    case JsonType::object:
      add_raw("{");
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) add_raw(style.item_separator);
        add_string(value.names[i], false);
        add_raw(style.name_separator);
        add(value.items[i], style);
      }
      return add_raw("}");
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
      while (p < end && room - written >= 12) {
        const unsigned char* stop =
            end - p > static_cast<std::ptrdiff_t>(room - written) ? p + (room - written) : end;
        std::size_t run = plain_run(p, stop);
        std::memcpy(out + written, p, run);
        written += run;
        p += run;
        // Text in another script is mostly escapes in a row: they get a loop of their own.
        while (p < end && room - written >= 12 && !is_plain(*p))
          written += escape_one(p, out + written);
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

std::string display_text(const JsonValue& value) {
  // The one integer literal that is not its own decimal form: zero has no sign.
  if (value.type == JsonType::number && value.text == "-0") return "0";
  if (value.type == JsonType::string || value.type == JsonType::number) {
    return std::string(value.text);
  }
  std::optional<ByteBuffer> text = encode_json(value, compact_style);
  return text ? std::string(text->view()) : std::string();
}
