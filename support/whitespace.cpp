/*
 * Narrows a view to its first and last non-whitespace characters; nothing is copied.
 */
#include "support/whitespace.hpp"

std::string_view trim_whitespace(std::string_view text) {
  constexpr std::string_view whitespace = " \t\n\r\v\f";
  std::size_t first = text.find_first_not_of(whitespace);
  // Text of whitespace alone ends here: `substr` throws when it starts at npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}
