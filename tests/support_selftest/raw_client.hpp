#pragma once
// Minimal loopback clients for checking the test server from the other side.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace selftest {

using namespace std::chrono_literals;

class RawClient {
 public:
  explicit RawClient(std::uint16_t port, bool ipv6 = false);  // connects or throws
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(std::string_view bytes);
  void finish_sending();  // half-close: the server sees the end of the request stream
  /// What arrives until the server closes or nothing comes for `quiet`.
  std::string receive(std::chrono::milliseconds quiet = 5s);
  bool closed_by_server() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

struct TlsExchange {
  bool handshake_ok = false;
  long verify_result = 0;  // X509_V_OK or the reason the certificate was refused
  std::string answer;      // everything received after the handshake
};

/// Connects with TLS, trusting only `ca_file` and checking the certificate against
/// `host` (a name or an IP literal), then sends `request` and reads until the server closes.
TlsExchange tls_exchange(std::uint16_t port, const std::string& ca_file, const std::string& host,
                         std::string_view request);

}  // namespace selftest
