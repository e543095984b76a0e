#pragma once
#include <string>
#include <string_view>

#include "client/http_types.hpp"

/// The report of an answer outside 2xx: "Error <code>: " and the `error` member of a
/// JSON object body, "Unknown error" for an object without one, or else the reason phrase.
std::string error_status_report(HttpAnswer& answer);

/// What follows a failure to hear the answer to a change that reached the host whole: the
/// change may have been made, and the command that shows whether it was. `path` is the
/// request's, empty when it has none.
std::string change_may_be_made_note(std::string_view path);
