#include "client/http_transport.hpp"

#include <boost/beast/core/error.hpp>
#include <optional>

#include "client/answer_reading.hpp"
#include "client/request_sending.hpp"
#include "client/timed_connection.hpp"
#include "client/url.hpp"

namespace {

bool is_sendable_header_value(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

/// Why the request cannot go out as it stands, found before any connection is made.
std::optional<HttpFailure> unsendable(const HttpRequest& request, const UrlSplit& split) {
  if (split.kind == UrlSplit::Kind::unsupported_scheme) {
    return HttpFailure{HttpFailure::Phase::connect, split.error};
  }
  if (split.kind == UrlSplit::Kind::unsupported_part) {
    return HttpFailure{HttpFailure::Phase::request, split.error};
  }
  if (split.kind == UrlSplit::Kind::not_a_url) {
    return HttpFailure{HttpFailure::Phase::not_a_url, "not a valid URL: " + split.error};
  }
  for (const auto& [name, value] : request.headers) {
    // The value is not repeated in the message: it may be the token.
    if (!is_sendable_header_value(value)) {
      return HttpFailure{HttpFailure::Phase::request,
                         "the " + std::string(name) +
                             " header would hold control characters, which cannot be sent"};
    }
  }
  return std::nullopt;
}

}  // namespace

HttpOutcome http_exchange(const HttpRequest& request) {
  UrlSplit split = split_url(request.url);
  if (auto problem = unsendable(request, split)) return *std::move(problem);
  TimedConnection connection(request.timeout);
  if (auto problem = connection.open(split.url)) return *std::move(problem);
  boost::system::error_code unsent = send_request(connection, request, split.url);
  if (unsent == boost::beast::error::timeout) return send_failure(unsent, request.timeout);
  HttpOutcome answer = read_answer(connection, request.read_error_body, request.watcher);
  // A host may answer and close before taking the whole body (a 413, say): its answer
  // says more than the failed write does.
  if (unsent && std::holds_alternative<HttpFailure>(answer)) {
    return send_failure(unsent, request.timeout);
  }
  return answer;
}
