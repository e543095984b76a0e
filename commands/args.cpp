/*
 * Looks flags up by a plain scan of the arguments and turns a limit's text into a canonical
 * integer.
 */
#include "commands/args.hpp"

#include <charconv>
#include <cstdint>

#include "support/whitespace.hpp"

FlagLookup find_flag(const ArgList& args, std::string_view flag) {
  FlagLookup lookup;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != flag) continue;
    lookup.present = true;
    // Whatever follows is taken, even another flag: "--old --new x" gives "--old" the value
    // "--new".
    if (i + 1 < args.size()) lookup.value = args[i + 1];
    break;
  }
  return lookup;
}

std::optional<std::string> limit_literal(std::string_view text) {
  text = trim_whitespace(text);
  // from_chars accepts no leading plus; "+-5" keeps its plus and so is refused.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return std::to_string(value);
}
