#pragma once
// The exchange of one request for its answer, over a connection of its own.

#include "client/http_types.hpp"

/// Performs the request on a fresh connection and closes it after the answer.
HttpOutcome http_exchange(const HttpRequest& request);
