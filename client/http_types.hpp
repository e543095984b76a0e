#pragma once
// What a request and its outcome are made of: the values the transport takes and gives,
// shared by its steps (connecting, sending, reading) and by its callers.

#include <chrono>
#include <cstddef>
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
  /// The least room `fill` is ever given.
  static constexpr std::size_t min_room = 16;
};

/// Looks at the body of a successful answer while it arrives, so that the work on it is
/// done by the time its last byte lands. Told only of bodies of a length known in advance:
/// their buffer has room for all of it from the start, so it never moves.
class BodyWatcher {
 public:
  virtual ~BodyWatcher() = default;
  /// The first body.size() bytes of the body are in, and they do not change.
  virtual void arrived(ByteBuffer& body) = 0;
};

/// One HTTP/1.1 request. Host, User-Agent, Content-Length and "Connection: close" are
/// added by the transport; redirects are never followed.
struct HttpRequest {
  std::string_view method;
  std::string_view url;
  std::vector<std::pair<std::string_view, std::string_view>> headers;
  BodySource* body = nullptr;  // sent with Content-Length; none for a GET
  /// Bounds connecting (the name look-up included), the TLS handshake, and each wait for
  /// sending or receiving.
  std::chrono::seconds timeout;
  /// When false, an answer outside 2xx is returned after its header; its body is left unread.
  bool read_error_body = true;
  BodyWatcher* watcher = nullptr;  // told of a 2xx answer's body as it arrives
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
  std::string error;
};

using HttpOutcome = std::variant<HttpAnswer, HttpFailure>;

/// The largest answer body accepted.
inline constexpr std::size_t max_answer_size = std::size_t{2} << 30;

/// A time-out as failure messages give it: "10 s".
inline std::string seconds_text(std::chrono::seconds timeout) {
  return std::to_string(timeout.count()) + " s";
}
