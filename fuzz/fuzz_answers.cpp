// Answer bodies from the host: whatever arrives, the pieces the commands print with
// never crash, and every line they make is valid UTF-8.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/display_text.hpp"
#include "client/error_report.hpp"
#include "client/host_protocol.hpp"
#include "commands/is_set.hpp"
#include "commands/listing.hpp"
#include "fuzz/check.hpp"
#include "fuzz/json_checks.hpp"
#include "json/json_reader.hpp"
#include "support/utf8.hpp"
#include "support/utf8_repair.hpp"

namespace {

void check_line(std::string_view line) { FUZZ_CHECK(is_valid_utf8(line)); }

/// display_text shows strings and numbers as they stand (but an integer zero without a
/// sign) and all else as compact JSON that reads back as the same value.
void check_display(const JsonValue& value) {
  std::string shown = display_text(value);
  check_line(shown);
  if (value.is_string()) {
    FUZZ_CHECK(shown == value.text());
    return;
  }
  if (value.type() == JsonType::number) {
    FUZZ_CHECK(shown == value.text() || (value.text() == "-0" && shown == "0"));
    return;
  }
  ByteBuffer text = buffer_of(shown);
  JsonParse parse = parse_json_in_place(text);
  FUZZ_CHECK(parse.ok());
  FUZZ_CHECK(json_equal(parse.value, value));
}

/// Set means present and not null, false, zero, "", [] or {}.
void check_is_set(const JsonValue& value) {
  bool set = is_set(&value);
  if (value.is_string()) {
    FUZZ_CHECK(set == !value.text().empty());
  } else if (value.type() == JsonType::number) {
    // A literal too small for a double reads as 0 there, yet it is not zero.
    std::string literal(value.text());
    errno = 0;
    double number = std::strtod(literal.c_str(), nullptr);
    if (errno != ERANGE) FUZZ_CHECK(set == (number != 0));
  } else {
    std::string shown = display_text(value);
    bool empty = shown == "null" || shown == "false" || shown == "[]" || shown == "{}";
    FUZZ_CHECK(set == !empty);
  }
}

void check_matches(const JsonValue& answer) {
  std::optional<std::span<const JsonValue>> matches = member_list(answer, member::matches);
  const JsonValue* list = answer.find(member::matches);
  FUZZ_CHECK(matches.has_value() == (list == nullptr || list->is_array()));
  if (!matches) return;
  for (const JsonValue& match : *matches) {
    std::string line;
    bool made = match_line(match, line);
    bool complete =
        match.find(member::file) && match.find(member::line) && match.find(member::text);
    FUZZ_CHECK(made == complete);
    if (made) check_line(line);
  }
}

void check_entries(const JsonValue& answer) {
  std::optional<std::span<const JsonValue>> entries = member_list(answer, member::entries);
  if (!entries) return;
  for (const JsonValue& entry : *entries) {
    std::string line;
    bool made = entry_line(entry, line);
    const JsonValue* op = entry.find(member::op);
    bool complete = entry.find(member::ts) && op && op->is_string() && entry.find(member::file);
    FUZZ_CHECK(made == complete);
    if (!made) continue;
    check_line(line);
    std::string start = display_text(*entry.find(member::ts)) + "  " + std::string(op->text());
    FUZZ_CHECK(line.starts_with(start));
  }
}

/// Bytes from the wire that reach a message (a reason phrase) come out as UTF-8, and
/// unchanged when they were UTF-8 already.
void check_message_text(std::string_view bytes) {
  std::string shown = replace_invalid_utf8(bytes);
  check_line(shown);
  FUZZ_CHECK((shown == bytes) == is_valid_utf8(bytes));
}

void check_error_report(std::string_view body) {
  HttpAnswer answer;
  answer.status = 404;
  answer.reason = "Not Found";
  answer.body = buffer_of(body);
  answer.body_complete = true;
  std::string report = error_status_report(answer);
  FUZZ_CHECK(report.starts_with("Error 404: "));
  check_line(report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  check_error_report(body);
  check_message_text(body);

  ByteBuffer text = buffer_of(body);
  JsonParse parse = parse_json_in_place(text);
  if (!parse.ok()) {
    FUZZ_CHECK(!parse.error.empty());
    return 0;
  }
  const JsonValue& answer = parse.value;
  check_display(answer);
  if (!answer.is_object()) return 0;

  for (const JsonValue& item : answer.items()) {
    check_display(item);
    check_is_set(item);
  }
  check_matches(answer);
  check_entries(answer);
  return 0;
}
