#pragma once
// Loopback clients that send exactly the bytes a test means, malformed ones included: for
// the test server seen from the other side, and for dulma-host.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

using namespace std::chrono_literals;

/// A loopback connection that a test drives step by step; closed when destroyed.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, bool ipv6 = false);  // connects or throws
  ~RawClient();
  RawClient(RawClient&& other) noexcept;
  RawClient& operator=(RawClient&&) = delete;

  /// Sends all of `bytes`; false once the server has closed the connection.
  bool send(std::string_view bytes);
  void finish_sending();  // half-close: the server sees the end of the request stream
  /// Waits up to `timeout` for something to arrive, and leaves it there.
  bool readable(std::chrono::milliseconds timeout);
  /// What arrives until the server closes or nothing comes for `quiet`.
  std::string receive(std::chrono::milliseconds quiet = 5s);
  /// The server has closed the connection (an end or a reset).
  bool closed_by_server() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

struct RawAnswer {
  int status = 0;    // 0 when no status line came back
  std::string head;  // status line and headers
  std::string body;
};

/// Sends `request` as it stands to 127.0.0.1:`port` and reads the answer until the server
/// closes.
RawAnswer send_raw(std::uint16_t port, const std::string& request);

/// A complete request with Host, Content-Length and "Connection: close" added.
std::string http_request(const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& body);

struct TlsExchange {
  bool handshake_ok = false;
  long verify_result = 0;  // X509_V_OK or the reason the certificate was refused
  std::string answer;      // everything received after the handshake
};

/// Connects with TLS, trusting only `ca_file` and checking the certificate against
/// `host` (a name or an IP literal), then sends `request` and reads until the server closes.
TlsExchange tls_exchange(std::uint16_t port, const std::string& ca_file, const std::string& host,
                         std::string_view request);

}  // namespace test_support
