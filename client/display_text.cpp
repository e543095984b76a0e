#include "client/display_text.hpp"

#include <optional>

#include "json/json_encoder.hpp"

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
