/*
 * Reads lists out of an answer and formats their elements as lines. Each formatter looks up the
 * members it needs before it touches `line`, so a refused element leaves the previous text in
 * place.
 */
#include "commands/listing.hpp"

#include "client/display_text.hpp"
#include "client/host_protocol.hpp"
#include "commands/is_set.hpp"
#include "support/utf8.hpp"

std::optional<std::span<const JsonValue>> member_list(const JsonValue& answer,
                                                      std::string_view name) {
  const JsonValue* list = answer.find(name);
  // An absent list counts as empty, so callers treat it as no results and keep the refusal for a
  // member of the wrong type.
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
  // "edit" gets three spaces and "restore" none. A longer operation is printed whole; without the
  // test the unsigned subtraction would wrap to a huge count.
  if (width < op_width) line.append(op_width - width, ' ');
  line += "  ";
  append_display_text(*file, line);
  const JsonValue* source = entry.find(member::source);
  // A null or empty source counts as none, so no empty brackets are printed.
  if (is_set(source)) {
    line += " [";
    append_display_text(*source, line);
    line += ']';
  }
  return true;
}
