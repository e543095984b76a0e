#pragma once
#include <string>

#include "client/http_types.hpp"

/// The report of an answer outside 2xx: "Error <code>: " and the `error` member of a
/// JSON object body, "Unknown error" for an object without one, or else the reason phrase.
std::string error_status_report(HttpAnswer& answer);
