/*
 * Writes one HTTP/1.1 request to an open connection. The head is built first and shares a buffer
 * with the start of the body, so a small request can leave in a single write; the rest of a larger
 * body follows in steps through the same buffer. An error from the connection ends the sending at
 * once, and a second function turns such an error into a readable failure.
 */
#include "client/request_sending.hpp"

#include <algorithm>
#include <boost/beast/core/error.hpp>
#include <cstring>
#include <memory>
#include <string>

#include "build_info.hpp"

using boost::system::error_code;

namespace {

std::string request_head(const HttpRequest& request, const Url& url) {
  std::string head;
  head.reserve(256);
  head.append(request.method).append(" ").append(url.target).append(" HTTP/1.1\r\n");
  head.append("Host: ").append(url.authority).append("\r\n");
  head.append("User-Agent: dulma-api/" DULMA_VERSION "\r\n");
  for (const auto& [name, value] : request.headers) {
    head.append(name).append(": ").append(value).append("\r\n");
  }
  // A body of zero bytes still announces "Content-Length: 0"; without a body the header is left
  // out.
  if (request.body) {
    head.append("Content-Length: ").append(std::to_string(request.body->size())).append("\r\n");
  }
  head.append("Connection: close\r\n\r\n");
  return head;
}

// One write may take fewer bytes than offered, so the remainder is offered again. Each
// write_some() gets a fresh time-out, which therefore bounds a single stalled write and not the
// whole transfer.
error_code write_all(TimedConnection& connection, const char* data, std::size_t size) {
  while (size > 0) {
    TimedConnection::Transfer done = connection.write_some(data, size);
    if (done.error) return done.error;
    data += done.bytes;
    size -= done.bytes;
  }
  return {};
}

}  // namespace

error_code send_request(TimedConnection& connection, const HttpRequest& request, const Url& url) {
  // The body is made into one buffer a step at a time, and each step goes out before the next.
  constexpr std::size_t step_size = 512 * 1024;
  const std::string head = request_head(request, url);
  const std::size_t body_size = request.body ? request.body->size() : 0;
  const std::size_t capacity = head.size() + std::min(body_size, step_size) + BodySource::min_room;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::memcpy(buffer.get(), head.data(), head.size());
  std::size_t used = head.size();
  for (;;) {
    // The first round appends to the head, later ones start at the front of the buffer. A round
    // that leaves it empty ends the loop: without a body, that is the second.
    if (request.body) used += request.body->fill(buffer.get() + used, capacity - used);
    if (used == 0) return {};
    if (error_code error = write_all(connection, buffer.get(), used)) return error;
    used = 0;
  }
}

HttpFailure send_failure(const error_code& error, std::chrono::seconds timeout) {
  if (error == boost::beast::error::timeout) {
    return HttpFailure{HttpFailure::Phase::send,
                       "timed out after " + seconds_text(timeout) + " sending the request"};
  }
  return HttpFailure{HttpFailure::Phase::send, "sending the request failed: " + error.message()};
}
