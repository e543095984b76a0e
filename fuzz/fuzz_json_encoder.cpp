// The JSON encoder: every value the parser accepts encodes as pure ASCII with ", " and ": "
// separators and parses back equal, the same in steps and with every vector variant; any
// byte string encodes exactly when it is UTF-8, and its encoding gives the bytes back. Each
// variant's UTF-8 checks, whole and in pieces, and its escaped size agree with a byte-by-byte
// reading.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "fuzz/json_checks.hpp"
#include "json/escaped_size.hpp"
#include "json/json_encoder.hpp"
#include "json/json_reader.hpp"
#include "support/cpu.hpp"
#include "support/utf8.hpp"
#include "support/utf8_stream.hpp"

namespace {

/// What a byte-by-byte reading of UTF-8 finds.
struct Utf8Reading {
  std::size_t code_points = 0;
  std::size_t first_invalid = Utf8Stream::none;  // where the first ill-formed sequence begins
};

/// Reads UTF-8 one byte at a time, straight from the table of well-formed sequences.
Utf8Reading reference_utf8(std::string_view text) {
  Utf8Reading reading;
  std::size_t i = 0;
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  auto in = [&](std::size_t at, unsigned low, unsigned high) {
    return at < text.size() && byte(at) >= low && byte(at) <= high;
  };
  while (i < text.size()) {
    unsigned lead = byte(i);
    std::size_t length = 0;
    if (lead <= 0x7F) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = in(i + 1, 0x80, 0xBF) ? 2 : 0;
    } else if (lead == 0xE0) {
      length = in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      length = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (lead == 0xED) {
      length = in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (lead == 0xF0) {
      length = in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    } else if (lead == 0xF4) {
      length = in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    if (length == 0) {
      reading.first_invalid = i;
      return reading;
    }
    i += length;
    ++reading.code_points;
  }
  return reading;
}

/// Where `variant`'s stream finds the first ill-formed sequence, given `bytes` in pieces
/// of `piece` bytes.
std::size_t first_invalid_in_pieces(std::string_view bytes, std::size_t piece,
                                    VectorVariant variant) {
  Utf8Stream stream(variant);
  for (std::size_t size = piece; size < bytes.size(); size += piece) {
    stream.check(bytes.data(), size, false);
  }
  stream.check(bytes.data(), bytes.size(), true);
  return stream.first_invalid();
}

void check_byte_string(std::string_view bytes, std::size_t piece) {
  const Utf8Reading reading = reference_utf8(bytes);
  const bool valid = reading.first_invalid == Utf8Stream::none;
  if (valid) FUZZ_CHECK(count_code_points(bytes) == reading.code_points);
  for (VectorVariant variant : vector_variants()) {
    FUZZ_CHECK(utf8_validator(variant)(bytes) == valid);
    FUZZ_CHECK(first_invalid_in_pieces(bytes, bytes.size() + 1, variant) == reading.first_invalid);
    FUZZ_CHECK(first_invalid_in_pieces(bytes, piece, variant) == reading.first_invalid);
  }

  std::optional<ByteBuffer> encoded = encode_json(JsonValue::string(bytes), spaced_style);
  FUZZ_CHECK(encoded.has_value() == valid);
  if (!encoded) return;
  for (VectorVariant variant : vector_variants()) {
    FUZZ_CHECK(escaped_sizer(variant)(bytes) + 2 == encoded->size());  // the quotes
  }
  FUZZ_CHECK(is_ascii(encoded->view()));
  JsonParse parse = parse_json_in_place(*encoded);
  FUZZ_CHECK(parse.ok());
  FUZZ_CHECK(parse.value.is_string());
  FUZZ_CHECK(parse.value.text() == bytes);
}

/// The text made in small steps, with every variant this processor runs, equals the text
/// made at once.
void check_steps(const JsonValue& value, std::size_t room) {
  std::optional<ByteBuffer> whole = encode_json(value, spaced_style);
  for (VectorVariant variant : vector_variants()) {
    JsonEncoder encoder(value, spaced_style, variant);
    FUZZ_CHECK(encoder.valid() == whole.has_value());
    if (!whole) return;
    FUZZ_CHECK(encoder.size() == whole->size());
    std::string stepped;
    std::string step(room, '\0');
    while (std::size_t got = encoder.fill(step.data(), room)) {
      FUZZ_CHECK(got <= room);
      stepped.append(step.data(), got);
    }
    FUZZ_CHECK(stepped == whole->view());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Pieces of 1 to 64 bytes, as the first byte says.
  check_byte_string(input, size > 0 ? 1 + data[0] % 64 : 1);

  ByteBuffer text = buffer_of(input);
  JsonParse parse = parse_json_in_place(text);
  if (!parse.ok()) return 0;
  // What the parser accepts is valid text, so it always encodes.
  FUZZ_CHECK(all_text_valid(parse.value));
  check_spaced_encoding(parse.value);
  check_steps(parse.value, JsonEncoder::min_room + (size > 0 ? data[0] % 48 : 0));
  return 0;
}
