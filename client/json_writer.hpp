#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "client/json_value.hpp"
#include "support/byte_buffer.hpp"

/// Separators between elements or members, and between a member's name and value.
struct JsonStyle {
  std::string_view item_separator;
  std::string_view name_separator;
};
inline constexpr JsonStyle request_style{", ", ": "};
inline constexpr JsonStyle compact_style{",", ":"};

/// Encodes `value` as JSON text on one line, pure ASCII: every character outside ASCII
/// becomes a lower-case \u escape (a surrogate pair beyond U+FFFF); "/" is not escaped.
/// Returns nothing when a string or name is not valid UTF-8.
std::optional<ByteBuffer> encode_json(const JsonValue& value, JsonStyle style = request_style);

/// How an answer value is shown: a string as its characters, a number as its literal
/// (integers in decimal as sent), anything else as compact JSON.
std::string display_text(const JsonValue& value);
