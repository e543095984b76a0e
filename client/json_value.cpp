/*
 * Builds JSON values, finds members by name and decides whether a member counts as set. The
 * factories store a view of the characters they are given, so nothing is copied. An object's names
 * and items run in parallel, which find relies on and add maintains.
 */
#include "client/json_value.hpp"

#include <utility>

JsonValue JsonValue::string(std::string_view characters) {
  JsonValue value;
  value.type = JsonType::string;
  value.text = characters;
  return value;
}

JsonValue JsonValue::checked_string(std::string_view valid_utf8) {
  JsonValue value = string(valid_utf8);
  value.checked_utf8 = true;
  return value;
}

JsonValue JsonValue::number(std::string_view literal) {
  JsonValue value;
  value.type = JsonType::number;
  value.text = literal;
  return value;
}

JsonValue JsonValue::boolean(bool truth) {
  JsonValue value;
  value.type = truth ? JsonType::true_value : JsonType::false_value;
  return value;
}

JsonValue JsonValue::object() {
  JsonValue value;
  value.type = JsonType::object;
  return value;
}

const JsonValue* JsonValue::find(std::string_view name) const {
  if (type != JsonType::object) return nullptr;
  // Searched from the end, so that of a name added twice the last one counts.
  for (std::size_t i = names.size(); i-- > 0;) {
    if (names[i] == name) return &items[i];
  }
  return nullptr;
}

// May move the existing items as the list grows, so a pointer that find gave earlier must not be
// used afterwards.
void JsonValue::add(std::string_view name, JsonValue value) {
  names.push_back(name);
  items.push_back(std::move(value));
}

namespace {

bool is_zero(std::string_view literal) {
  // Any spelling of zero: 0, -0, 0.0, 0e5, -0.000E-2 ...
  for (char c : literal) {
    // All digits before the exponent were zero, so its own digits do not matter: 0e5 is zero,
    // while 10e-1 has already stopped at the 1.
    if (c == 'e' || c == 'E') return true;
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

}  // namespace

bool is_set(const JsonValue* member) {
  if (member == nullptr) return false;
  switch (member->type) {
    case JsonType::null:
    case JsonType::false_value:
      return false;
    case JsonType::true_value:
      return true;
    case JsonType::number:
      return !is_zero(member->text);
    case JsonType::string:
      return !member->text.empty();
    case JsonType::array:
    case JsonType::object:
      return !member->items.empty();
  }
  return false;
}
