#include "commands/listing.hpp"

#include <charconv>
#include <cstdint>

#include "client/host_api.hpp"
#include "client/json_writer.hpp"
#include "support/utf8.hpp"

std::optional<std::span<const JsonValue>> member_list(const JsonValue& answer,
                                                      std::string_view name) {
  const JsonValue* list = answer.find(name);
  if (list == nullptr) return std::span<const JsonValue>{};
  if (!list->is_array()) return std::nullopt;
  return std::span<const JsonValue>(list->items);
}

std::optional<std::string> match_line(const JsonValue& match) {
  const JsonValue* file = match.find(member::file);
  const JsonValue* line = match.find(member::line);
  const JsonValue* text = match.find(member::text);
  if (file == nullptr || line == nullptr || text == nullptr) return std::nullopt;
  return display_text(*file) + ":" + display_text(*line) + ": " + display_text(*text);
}

std::optional<std::string> entry_line(const JsonValue& entry) {
  constexpr std::size_t op_width = 7;
  const JsonValue* ts = entry.find(member::ts);
  const JsonValue* op = entry.find(member::op);
  const JsonValue* file = entry.find(member::file);
  if (ts == nullptr || op == nullptr || file == nullptr || !op->is_string()) return std::nullopt;
  std::string line = display_text(*ts);
  line += "  ";
  line += op->text;
  // Padding counts characters, not bytes, so that "ändern" lines up with "append".
  std::size_t width = count_code_points(op->text);
  if (width < op_width) line.append(op_width - width, ' ');
  line += "  ";
  line += display_text(*file);
  const JsonValue* source = entry.find(member::source);
  if (is_set(source)) line += " [" + display_text(*source) + "]";
  return line;
}

std::optional<std::string> limit_literal(std::string_view text) {
  constexpr std::string_view whitespace = " \t\n\r\v\f";
  std::size_t first = text.find_first_not_of(whitespace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(whitespace) - first + 1);
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return std::to_string(value);
}
