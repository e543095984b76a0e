/*
 * Talks to a server on the loopback interface from the client's side, over plain TCP or TLS. Both
 * kinds get their socket from connect_loopback. RawClient owns one plain connection, and send_raw
 * drives it through a whole exchange: send, receive until the server closes, then split the reply
 * into status, head and body. tls_exchange sets up the certificate checks before its handshake and
 * reports a refused certificate in its result, not by throwing.
 */
#include "tests/support/raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace test_support {
namespace {

int connect_loopback(std::uint16_t port, bool ipv6) {
  // Close-on-exec keeps programs started by the tests from inheriting the socket, which would hold
  // the connection open after this side has closed it.
  int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = in6addr_loopback;
  int connected = ipv6 ? connect(fd, reinterpret_cast<sockaddr*>(&v6), sizeof v6)
                       : connect(fd, reinterpret_cast<sockaddr*>(&v4), sizeof v4);
  if (fd < 0 || connected != 0) {
    // The text is taken before close(), which may change errno.
    std::string reason = std::strerror(errno);
    if (fd >= 0) close(fd);
    throw std::runtime_error("connect: " + reason);
  }
  return fd;
}

}  // namespace

RawClient::RawClient(std::uint16_t port, bool ipv6) : fd_(connect_loopback(port, ipv6)) {}

RawClient::~RawClient() {
  if (fd_ >= 0) close(fd_);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
RawClient::RawClient(RawClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), closed_(other.closed_) {}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the test program. The kernel may take only part of the bytes, hence the loop.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void RawClient::finish_sending() { shutdown(fd_, SHUT_WR); }

// True also when the server has closed or reset the connection, as poll reports those too.
bool RawClient::readable(std::chrono::milliseconds timeout) {
  pollfd waiting{fd_, POLLIN, 0};
  return poll(&waiting, 1, static_cast<int>(timeout.count())) > 0;
}

std::string RawClient::receive(std::chrono::milliseconds quiet) {
  std::string received;
  char buffer[65536];
  pollfd wait{fd_, POLLIN, 0};
  // `quiet` starts anew after each arrival, so it bounds the gaps and not the whole call. When it
  // runs out, closed_ stays false and a later call can go on reading; once closed_ is set, calls
  // return an empty string at once.
  while (!closed_ && poll(&wait, 1, static_cast<int>(quiet.count())) > 0) {
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0)
      closed_ = true;
    else
      received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

RawAnswer send_raw(std::uint16_t port, const std::string& request) {
  RawClient client(port);
  // The server may answer and close before it has read everything (a body over a limit).
  client.send(request);
  // Long enough for any answer a busy machine takes; the host closes the connection after it.
  const std::string received = client.receive(120s);

  RawAnswer answer;
  const std::size_t head_end = received.find("\r\n\r\n");
  answer.head = received.substr(0, head_end);
  if (head_end != std::string::npos) answer.body = received.substr(head_end + 4);
  // The prefix is 9 characters long, so "HTTP/1.1 404 Not Found" gives substr(9, 3) = "404".
  // Without a blank line in the reply, all of it is the head and the body stays empty.
  if (received.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(received.substr(9, 3));
  return answer;
}

std::string http_request(const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& body) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // A GET without a body gets no length, while a POST with an empty one gets "Content-Length: 0".
  if (method != "GET" || !body.empty())
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "Connection: close\r\n\r\n";
  return request + body;
}

TlsExchange tls_exchange(std::uint16_t port, const std::string& ca_file, const std::string& host,
                         std::string_view request) {
  unsigned char address[16];
  bool ipv6 = inet_pton(AF_INET6, host.c_str(), address) == 1;
  bool ip = ipv6 || inet_pton(AF_INET, host.c_str(), address) == 1;

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                            SSL_CTX_free);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(context.get(), ca_file.c_str(), nullptr) != 1)
    throw std::runtime_error("cannot load " + ca_file);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
  if (ip) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str());
  } else {
    // The server name extension carries names, not IP literals, so it is sent in this branch
    // alone.
    SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    SSL_set1_host(ssl.get(), host.c_str());
  }

  int fd = connect_loopback(port, ipv6);
  SSL_set_fd(ssl.get(), fd);
  TlsExchange exchange;
  exchange.handshake_ok = SSL_connect(ssl.get()) == 1;
  // Read after a failed handshake too, as it then holds the reason the certificate was refused.
  exchange.verify_result = SSL_get_verify_result(ssl.get());
  if (exchange.handshake_ok) {
    std::size_t written = 0;
    if (SSL_write_ex(ssl.get(), request.data(), request.size(), &written) == 1) {
      char buffer[16384];
      std::size_t got = 0;
      while (SSL_read_ex(ssl.get(), buffer, sizeof buffer, &got) == 1)
        exchange.answer.append(buffer, got);
    }
  }
  ERR_clear_error();
  // SSL_set_fd leaves the descriptor with the caller, so it is closed here, after the SSL object
  // that uses it is gone.
  ssl.reset();
  close(fd);
  return exchange;
}

}  // namespace test_support
