#include "client/error_report.hpp"

#include <cctype>

#include "client/display_text.hpp"
#include "client/host_protocol.hpp"
#include "json/json_reader.hpp"

std::string error_status_report(HttpAnswer& answer) {
  std::string report = "Error " + std::to_string(answer.status) + ": ";
  if (answer.body_complete) {
    JsonParse parsed = parse_json_in_place(answer.body);
    if (parsed.ok() && parsed.value.is_object()) {
      const JsonValue* error = parsed.value.find(member::error);
      return report + (error != nullptr ? display_text(*error) : "Unknown error");
    }
  }
  return report + answer.reason;
}

namespace {

/// `text` as a shell takes it back as one word: as it stands when it holds nothing a shell
/// reads otherwise, else in double quotes (which PowerShell and cmd read too).
std::string shell_word(std::string_view text) {
  bool plain = !text.empty();
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    plain = plain && (byte >= 0x80 || std::isalnum(byte) ||
                      std::string_view("._/:@+-=,~\\").find(c) != std::string_view::npos);
  }
  if (plain) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::string change_may_be_made_note(std::string_view path) {
  std::string see = "dulma-api log";
  if (!path.empty()) see += " --file " + shell_word(path);
  return "The request reached the host whole, so it may have made the change: " + see +
         " shows whether it did.";
}
