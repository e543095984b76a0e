#pragma once
// Checks shared by the targets that encode JSON.

#include <string_view>

#include "json/json_value.hpp"
#include "support/byte_buffer.hpp"

/// Same type, same literal or characters, same elements, same members in the same order.
bool json_equal(const JsonValue& a, const JsonValue& b);

/// True when every string and member name in `value` is valid UTF-8.
bool all_text_valid(const JsonValue& value);

bool is_ascii(std::string_view text);

ByteBuffer buffer_of(std::string_view text);

/// Encodes `value` in the spaced style (the one of request bodies) and checks the result: it
/// exists exactly when all its text is valid UTF-8, it is pure ASCII, it parses back to an
/// equal value, and it differs from the compact form only by one space after each separator.
void check_spaced_encoding(const JsonValue& value);
