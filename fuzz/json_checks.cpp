/*
 * Encodes a JSON value in both styles and holds the results against each other and against the
 * value itself. The spaced text is reduced to the compact form by a small scanner that knows only
 * strings, escapes and separators, so it does not lean on the encoder's own rules. Both texts are
 * then parsed and compared with the original by a recursive walk. A failed check aborts the
 * process.
 */
#include "fuzz/json_checks.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "fuzz/check.hpp"
#include "json/json_encoder.hpp"
#include "json/json_reader.hpp"
#include "support/utf8.hpp"

// Numbers compare by their literal, so 1 and 1.0 differ, and so do objects with the same members
// in another order.
bool json_equal(const JsonValue& a, const JsonValue& b) {
  if (a.type() != b.type() || a.text() != b.text() || !std::ranges::equal(a.names(), b.names()))
    return false;
  // The loop indexes both lists with one counter, so their sizes must match first.
  if (a.items().size() != b.items().size()) return false;
  for (std::size_t i = 0; i < a.items().size(); ++i) {
    if (!json_equal(a.items()[i], b.items()[i])) return false;
  }
  return true;
}

bool all_text_valid(const JsonValue& value) {
  if (value.is_string() && !is_valid_utf8(value.text())) return false;
  for (std::string_view name : value.names()) {
    if (!is_valid_utf8(name)) return false;
  }
  for (const JsonValue& item : value.items()) {
    if (!all_text_valid(item)) return false;
  }
  return true;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

ByteBuffer buffer_of(std::string_view text) {
  ByteBuffer buffer;
  buffer.append(text);
  return buffer;
}

namespace {

/// The request text with the space after each separator outside strings taken out;
/// nothing when a separator lacks its space or a space stands anywhere else.
std::optional<std::string> without_separator_spaces(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    compact += c;
    if (in_string) {
      if (c == '\\') {
        compact += text.at(++i);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    // Separator spaces are skipped below, so one met here is misplaced: [1, 2] gives [1,2], but a
    // second space after the comma gives nothing.
    if (c == ' ') return std::nullopt;
    if (c == ',' || c == ':') {
      if (i + 1 >= text.size() || text[i + 1] != ' ') return std::nullopt;
      ++i;
    }
  }
  return compact;
}

// The value may point into `text`, so the caller must keep the buffer while using it.
JsonValue parsed_back(ByteBuffer& text) {
  JsonParse parse = parse_json_in_place(text);
  // Printed first, because the check aborts.
  if (!parse.ok()) std::fprintf(stderr, "parse error: %s\n", parse.error.c_str());
  FUZZ_CHECK(parse.ok());
  return std::move(parse.value);
}

}  // namespace

void check_spaced_encoding(const JsonValue& value) {
  std::optional<ByteBuffer> request = encode_json(value, spaced_style);
  FUZZ_CHECK(request.has_value() == all_text_valid(value));
  if (!request) {
    FUZZ_CHECK(!encode_json(value, compact_style).has_value());
    return;
  }
  std::optional<ByteBuffer> compact = encode_json(value, compact_style);
  FUZZ_CHECK(compact.has_value());
  FUZZ_CHECK(is_ascii(request->view()));
  // An empty optional equals no string, so wrong spacing fails here too.
  FUZZ_CHECK(without_separator_spaces(request->view()) == std::string(compact->view()));

  // Parsing works in place, so each check gets its own copy of the text.
  ByteBuffer request_copy = buffer_of(request->view());
  ByteBuffer compact_copy = buffer_of(compact->view());
  FUZZ_CHECK(json_equal(parsed_back(request_copy), value));
  FUZZ_CHECK(json_equal(parsed_back(compact_copy), value));
}
