#include "client/error_report.hpp"

#include "client/host_protocol.hpp"
#include "json/json_reader.hpp"
#include "json/json_writer.hpp"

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
