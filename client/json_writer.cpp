#include "client/json_writer.hpp"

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

bool is_plain(unsigned char byte) { return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\'; }

/// Length of the run of bytes at the start that are copied as they stand.
std::size_t plain_run(const unsigned char* begin, const unsigned char* end) {
  const unsigned char* p = begin;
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
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}

/// Two passes over the value: one counts the exact size (and checks the text), the
/// second writes into a buffer of that size. Big contents are never regrown or copied.
class Encoder {
 public:
  explicit Encoder(JsonStyle style) : style_(style) {}

  bool measure(const JsonValue& value) {
    writing_ = false;
    size_ = 0;
    valid_ = true;
    encode(value);
    return valid_;
  }
  std::size_t size() const { return size_; }

  void write(const JsonValue& value, char* out) {
    writing_ = true;
    out_ = out;
    encode(value);
  }

 private:
  JsonStyle style_;
  bool writing_ = false;
  bool valid_ = true;
  std::size_t size_ = 0;
  char* out_ = nullptr;

  void emit(std::string_view text) {
    if (writing_) {
      std::memcpy(out_, text.data(), text.size());
      out_ += text.size();
    } else {
      size_ += text.size();
    }
  }

  void emit_unit(std::uint32_t unit) {
    static constexpr char hex[] = "0123456789abcdef";
    char escape[6] = {'\\', 'u', hex[unit >> 12 & 0xF], hex[unit >> 8 & 0xF], hex[unit >> 4 & 0xF],
                      hex[unit & 0xF]};
    emit({escape, sizeof escape});
  }

  void encode_string(std::string_view text) {
    if (!writing_ && !is_valid_utf8(text)) {
      valid_ = false;
      return;
    }
    emit("\"");
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
      std::size_t run = plain_run(p, end);
      emit({reinterpret_cast<const char*>(p), run});
      p += run;
      if (p == end) break;
      unsigned char byte = *p;
      if (char letter = short_escape(byte)) {
        char escape[2] = {'\\', letter};
        emit({escape, 2});
        ++p;
      } else if (byte < 0x80) {
        emit_unit(byte);
        ++p;
      } else {
        std::size_t length = utf8_sequence_length(byte);
        std::uint32_t code_point = decode_utf8(p, length);
        if (code_point >= 0x10000) {
          code_point -= 0x10000;
          emit_unit(0xD800 + (code_point >> 10));
          emit_unit(0xDC00 + (code_point & 0x3FF));
        } else {
          emit_unit(code_point);
        }
        p += length;
      }
    }
    emit("\"");
  }

  void encode(const JsonValue& value) {
    switch (value.type) {
      case JsonType::null: return emit("null");
      case JsonType::false_value: return emit("false");
      case JsonType::true_value: return emit("true");
      case JsonType::number: return emit(value.text);
      case JsonType::string: return encode_string(value.text);
      case JsonType::array:
        emit("[");
        for (std::size_t i = 0; i < value.items.size(); ++i) {
          if (i > 0) emit(style_.item_separator);
          encode(value.items[i]);
        }
        return emit("]");
      case JsonType::object:
        emit("{");
        for (std::size_t i = 0; i < value.items.size(); ++i) {
          if (i > 0) emit(style_.item_separator);
          encode_string(value.names[i]);
          emit(style_.name_separator);
          encode(value.items[i]);
        }
        return emit("}");
    }
  }
};

}  // namespace

std::optional<ByteBuffer> encode_json(const JsonValue& value, JsonStyle style) {
  Encoder encoder(style);
  if (!encoder.measure(value)) return std::nullopt;
  ByteBuffer text;
  text.resize(encoder.size());
  encoder.write(value, text.data());
  return text;
}

std::string display_text(const JsonValue& value) {
  if (value.type == JsonType::string || value.type == JsonType::number) {
    return std::string(value.text);
  }
  std::optional<ByteBuffer> text = encode_json(value, compact_style);
  return text ? std::string(text->view()) : std::string();
}
