/*
 * Decides whether a member carries a value worth acting on, by its JSON type and, for numbers, by
 * the literal's text without converting it.
 */
#include "commands/is_set.hpp"

#include <string_view>

namespace {

bool is_zero(std::string_view literal) {
  // Any spelling of zero: 0, -0, 0.0, 0e5, -0.000E-2 ...
  for (char c : literal) {
    // No digit from 1 to 9 came before the exponent, so it scales zero: "0e5" is zero, while
    // "0.05e1" stops at the 5.
    if (c == 'e' || c == 'E') return true;
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

}  // namespace

bool is_set(const JsonValue* member) {
  if (member == nullptr) return false;
  switch (member->type()) {
    case JsonType::null:
    case JsonType::false_value:
      return false;
    case JsonType::true_value:
      return true;
    case JsonType::number:
      return !is_zero(member->text());
    case JsonType::string:
      return !member->text().empty();
    case JsonType::array:
    case JsonType::object:
      return !member->items().empty();
  }
  return false;
}
