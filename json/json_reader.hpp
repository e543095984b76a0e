#pragma once
#include <string>

#include "json/json_value.hpp"
#include "support/byte_buffer.hpp"

struct JsonParse {
  JsonValue value;
  std::string error;  // empty on success: what is wrong and where
  bool ok() const { return error.empty(); }
};

/// Parses `text` as one JSON value, in place: strings are decoded inside the buffer, the
/// arrays and objects are kept in its side storage, and the result views both, so the
/// buffer must outlive the value. Strings must be valid
/// UTF-8, nesting is limited, and an object that names a member twice keeps the last
/// value at the first position.
JsonParse parse_json_in_place(ByteBuffer& text);

/// How deep arrays and objects may nest.
inline constexpr std::size_t max_json_depth = 1000;
