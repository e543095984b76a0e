/*
 * Hands on an answer's value only when it is a JSON object; anything else ends the run through
 * fail.
 */
#include "commands/answer_values.hpp"

#include <string>

#include "support/fail.hpp"

void unexpected_answer(std::string_view what) {
  fail("Error: unexpected answer from the host: " + std::string(what));
}

const JsonValue& answer_object(const ApiAnswer& answer) {
  if (!answer.value.is_object()) unexpected_answer("it is not a JSON object");
  return answer.value;
}
