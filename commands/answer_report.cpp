/*
 * Turns an answer from the host into output. The object check comes first and ends the run on any
 * other JSON value, so the report that follows can look members up by name.
 */
#include "commands/answer_report.hpp"

#include <string>

#include "client/display_text.hpp"
#include "client/host_protocol.hpp"
#include "commands/is_set.hpp"
#include "support/fail.hpp"
#include "support/output.hpp"

void unexpected_answer(std::string_view what) {
  fail("Error: unexpected answer from the host: " + std::string(what));
}

// The result refers into `answer`, which must outlive it.
const JsonValue& answer_object(const ApiAnswer& answer) {
  if (!answer.value.is_object()) unexpected_answer("it is not a JSON object");
  return answer.value;
}

void print_result_report(const JsonValue& answer, bool with_diff) {
  const JsonValue* message = answer.find(member::message);
  print_line(message != nullptr ? display_text(*message) : "OK");
  const JsonValue* diff = answer.find(member::diff);
  if (with_diff && is_set(diff)) print_line("Diff: " + display_text(*diff));
}
