#pragma once
#include <string_view>

#include "client/api.hpp"

/// The answer as an object; any other answer ends the run with a diagnostic.
const JsonValue& answer_object(const ApiAnswer& answer);

/// Ends the run with a diagnostic about an answer the command cannot print.
[[noreturn]] void unexpected_answer(std::string_view what);
