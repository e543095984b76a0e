#pragma once
// Reads one HTTP/1.1 request (head, then a Content-Length or chunked body) from a byte source.

#include <cstddef>
#include <functional>
#include <optional>

#include "tests/support/test_server.hpp"

namespace test_support {

/// Fills the buffer with up to `size` bytes; returns 0 at the end of the stream or on an error.
using ReceiveSome = std::function<std::size_t(char* buffer, std::size_t size)>;

/// The request, or nothing when the stream ended early or the request is malformed.
/// `raw()` gives exactly the bytes of this request, even if more followed.
std::optional<RecordedRequest> read_request(const ReceiveSome& receive);

}  // namespace test_support
