/*
 * Prints the outcome of a change: the host's message or "OK", then the diff if the caller wants it
 * and it is set.
 */
#include "commands/result_report.hpp"

#include "client/host_api.hpp"
#include "client/json_writer.hpp"
#include "support/output.hpp"

void print_result_report(const JsonValue& answer, bool with_diff) {
  const JsonValue* message = answer.find(member::message);
  print_line(message != nullptr ? display_text(*message) : "OK");
  const JsonValue* diff = answer.find(member::diff);
  if (with_diff && is_set(diff)) print_line("Diff: " + display_text(*diff));
}
