#pragma once
// What the commands print from an answer, and how they refuse one they cannot print.

#include <string_view>

#include "client/api_call.hpp"
#include "json/json_value.hpp"

/// The answer as an object; any other answer ends the run with a diagnostic.
const JsonValue& answer_object(const ApiAnswer& answer);

/// Ends the run with a diagnostic about an answer the command cannot print.
[[noreturn]] void unexpected_answer(std::string_view what);

/// Prints the answer's "message" (or "OK" where it has none) on one line and, when
/// `with_diff` and the answer's "diff" is set, a line "Diff: " with it.
void print_result_report(const JsonValue& answer, bool with_diff);
