#pragma once
// A minimal HTTP/1.1 client over a loopback socket, so tests can send exactly the bytes
// they mean, including malformed ones.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host_test {

struct RawAnswer {
  int status = 0;    // 0 when no status line came back
  std::string head;  // status line and headers
  std::string body;
};

/// A loopback connection that a test drives step by step; closed when destroyed.
class Socket {
 public:
  explicit Socket(int port);
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&&) = delete;

  /// Sends all of `bytes`; false once the host has closed the connection.
  bool send(std::string_view bytes);
  /// Waits up to `timeout` for something to arrive, and leaves it there.
  bool readable(std::chrono::milliseconds timeout);
  /// Appends what arrives within `timeout` to `received`; true once the host has closed the
  /// connection (an end or a reset).
  bool receive(std::string& received, std::chrono::milliseconds timeout);

 private:
  int fd_;
};

/// Sends `request` as it stands to 127.0.0.1:`port` and reads the answer until the host closes.
RawAnswer send_raw(int port, const std::string& request);

/// A complete request with Host, Content-Length and "Connection: close" added.
std::string http_request(const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& body);

}  // namespace host_test
