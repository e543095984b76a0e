#pragma once
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "client/http_types.hpp"
#include "client/url.hpp"

/// One connection to a host, with TLS on top for https. Every wait on it (connecting, the
/// handshake, each read and each write) ends in an error once the time-out has passed.
class TimedConnection {
 public:
  explicit TimedConnection(std::chrono::seconds timeout);
  ~TimedConnection();
  TimedConnection(const TimedConnection&) = delete;
  TimedConnection& operator=(const TimedConnection&) = delete;

  /// Resolves the URL's host, connects, and for https shakes hands; why not, on failure.
  std::optional<HttpFailure> open(const Url& url);

  /// How one read or write ended, and how many bytes it moved.
  struct Transfer {
    boost::system::error_code error;
    std::size_t bytes = 0;
  };
  /// Waits for bytes to arrive and takes up to `room` of them.
  Transfer read_some(char* into, std::size_t room);
  /// Sends up to `size` bytes of `data`.
  Transfer write_some(const char* data, std::size_t size);

  std::chrono::seconds timeout() const { return timeout_; }

 private:
  struct Streams;
  std::chrono::seconds timeout_;
  std::unique_ptr<Streams> streams_;

  std::optional<HttpFailure> connect(const Url& url);
  std::optional<HttpFailure> start_tls(const std::string& host);
};
