// The JSON encoder: every value the parser accepts encodes as pure ASCII with
// ", " and ": " separators and parses back equal, the same in steps and by every escaper;
// any byte string encodes exactly when it is UTF-8, and its encoding gives the bytes back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "fuzz/json_checks.hpp"
#include "json/json_encoder.hpp"
#include "json/json_reader.hpp"
#include "support/utf8.hpp"

namespace {

/// Well-formed UTF-8, one byte at a time, straight from the table of valid sequences;
/// counts the code points it finds.
std::optional<std::size_t> reference_code_points(std::string_view text) {
  std::size_t count = 0;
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
    if (length == 0) return std::nullopt;
    i += length;
    ++count;
  }
  return count;
}

void check_byte_string(std::string_view bytes) {
  std::optional<std::size_t> code_points = reference_code_points(bytes);
  FUZZ_CHECK(is_valid_utf8(bytes) == code_points.has_value());
  if (code_points) FUZZ_CHECK(count_code_points(bytes) == *code_points);

  std::optional<ByteBuffer> encoded = encode_json(JsonValue::string(bytes), spaced_style);
  FUZZ_CHECK(encoded.has_value() == code_points.has_value());
  if (!encoded) return;
  FUZZ_CHECK(is_ascii(encoded->view()));
  JsonParse parse = parse_json_in_place(*encoded);
  FUZZ_CHECK(parse.ok());
  FUZZ_CHECK(parse.value.is_string());
  FUZZ_CHECK(parse.value.text() == bytes);
}

/// The text made in small steps of every size, by every escaper this processor runs,
/// equals the text made at once.
void check_steps(const JsonValue& value, std::size_t room) {
  std::optional<ByteBuffer> whole = encode_json(value, spaced_style);
  for (StringEscaper escaper : every_string_escaper()) {
    JsonEncoder encoder(value, spaced_style, escaper);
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
  check_byte_string(input);

  ByteBuffer text = buffer_of(input);
  JsonParse parse = parse_json_in_place(text);
  if (!parse.ok()) return 0;
  // What the parser accepts is valid text, so it always encodes.
  FUZZ_CHECK(all_text_valid(parse.value));
  check_spaced_encoding(parse.value);
  check_steps(parse.value, JsonEncoder::min_room + (size > 0 ? data[0] % 48 : 0));
  return 0;
}
