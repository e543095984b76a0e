#include "commands/listing.hpp"

#include <charconv>
#include <cstdint>

#include "client/host_api.hpp"
#include "client/json_writer.hpp"
#include "support/utf8.hpp"
#include "support/whitespace.hpp"

std::optional<std::span<const JsonValue>> member_list(const JsonValue& answer,
                                                      std::string_view name) {
  const JsonValue* list = answer.find(name);
  if (list == nullptr) return std::span<const JsonValue>{};
  if (!list->is_array()) return std::nullopt;
  return list->items();
}

bool match_line(const JsonValue& match, std::string& line) {
  const JsonValue* file = match.find(member::file);
  const JsonValue* number = match.find(member::line);
  const JsonValue* text = match.find(member::text);
  if (file == nullptr || number == nullptr || text == nullptr) return false;
  line.clear();
  append_display_text(*file, line);
  line += ':';
  append_display_text(*number, line);
  line += ": ";
  append_display_text(*text, line);
  return true;
}

bool entry_line(const JsonValue& entry, std::string& line) {
  constexpr std::size_t op_width = 7;
  const JsonValue* ts = entry.find(member::ts);
  const JsonValue* op = entry.find(member::op);
  const JsonValue* file = entry.find(member::file);
  if (ts == nullptr || op == nullptr || file == nullptr || !op->is_string()) return false;
  line.clear();
  append_display_text(*ts, line);
  line += "  ";
  line += op->text();
  // Padding counts characters, not bytes, so that "ändern" lines up with "append".
  std::size_t width = count_code_points(op->text());
  if (width < op_width) line.append(op_width - width, ' ');
  line += "  ";
  append_display_text(*file, line);
  const JsonValue* source = entry.find(member::source);
  if (is_set(source)) {
    line += " [";
    append_display_text(*source, line);
    line += ']';
  }
  return true;
}

std::optional<std::string> limit_literal(std::string_view text) {
  text = trim_whitespace(text);
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return std::to_string(value);
}
