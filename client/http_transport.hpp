#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/byte_buffer.hpp"

/// A request body that is made step by step, of a size known in advance.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual std::size_t size() const = 0;
  /// Writes the next bytes into `out` and returns how many; 0 at the end.
  virtual std::size_t fill(char* out, std::size_t room) = 0;
  /// The least room `fill` may be given.
  static constexpr std::size_t min_room = 16;
};

/// One HTTP/1.1 request. Host, User-Agent, Content-Length and "Connection: close" are
/// added by the transport; redirects are never followed.
struct HttpRequest {
  std::string_view method;
  std::string_view url;
  std::vector<std::pair<std::string_view, std::string_view>> headers;
  BodySource* body = nullptr;  // sent with Content-Length; none for a GET
  /// Bounds connecting, the TLS handshake, and each wait for sending or receiving.
  std::chrono::seconds timeout{10};
  /// When false, an answer outside 2xx is returned after its header; its body is left unread.
  bool read_error_body = true;
};

struct HttpAnswer {
  unsigned status = 0;
  std::string reason;  // from the status line as sent (any bytes), or the standard phrase
  ByteBuffer body;
  bool body_complete = false;  // false when the body was left unread or could not be read
};

struct HttpFailure {
  enum class Phase {
    not_a_url,  // the URL cannot be taken apart at all
    request,    // the request cannot be formed: a header value that cannot be sent
    connect,    // resolving, connecting, TLS, an unsupported scheme
    send,       // writing the request
    receive,    // waiting for or reading the answer
  } phase;
  std::string description;
};

using HttpOutcome = std::variant<HttpAnswer, HttpFailure>;

/// Performs the request on a fresh connection and closes it after the answer.
HttpOutcome http_exchange(const HttpRequest& request);

/// The largest answer body accepted.
inline constexpr std::size_t max_answer_size = std::size_t{2} << 30;
