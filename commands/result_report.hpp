#pragma once
#include "client/json_value.hpp"

/// Prints the answer's "message" (or "OK" where it has none) on one line and, when
/// `with_diff` and the answer's "diff" is set, a line "Diff: " with it.
void print_result_report(const JsonValue& answer, bool with_diff);
