#pragma once
#include <string_view>

#include "client/credentials.hpp"
#include "json/json_value.hpp"
#include "support/byte_buffer.hpp"

/// A parsed answer. `value` views `body`, which it must not outlive.
struct ApiAnswer {
  ByteBuffer body;
  JsonValue value;
};

/// Sends `body` as JSON to the host operation `endpoint` ("write", "read", ...), with the
/// developer key appended as "_key" where there is one and the body has none. Returns
/// the parsed answer of a 2xx status; on any failure it reports and ends the process.
ApiAnswer api_call(const Credentials& credentials, std::string_view endpoint, JsonValue body);
