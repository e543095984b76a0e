#pragma once
#include "client/http_types.hpp"
#include "client/timed_connection.hpp"

/// Reads the answer to the request sent on `connection`: interim 1xx answers are skipped,
/// and the final answer's body is read up to max_answer_size. An answer outside 2xx comes
/// back after its header alone when `read_error_body` is false. `watcher`, if any, is told
/// of a 2xx answer's body as it arrives.
HttpOutcome read_answer(TimedConnection& connection, bool read_error_body, BodyWatcher* watcher);
