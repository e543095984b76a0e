#pragma once
// A raw loopback HTTP/1.1 server for behaviour tests. It records every request it
// receives byte for byte and answers with scripted raw bytes, so a case can also make
// it misbehave (no reason phrase, close mid-answer, stall, redirect, broken chunking).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string version;                                       // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;                         // exactly the body bytes (Content-Length or de-chunked)
  std::string head_bytes;                   // the request line and headers, blank line included
  std::optional<std::string> chunked_body;  // the body as framed on the wire, when chunked

  /// The whole request as received: request line, headers, body.
  std::string raw() const { return head_bytes + (chunked_body ? *chunked_body : body); }

  /// Value of the first header with this name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

/// What the server does on one connection once it has read a whole request
/// (or at once, when ServerOptions::read_request is false).
struct Reply {
  std::string bytes;                                       // written as they stand
  enum class After { close, stall } after = After::close;  // stall: keep the socket open and silent
  std::chrono::milliseconds delay{0};                      // wait this long before writing `bytes`
};

/// A complete answer with Content-Length and "Connection: close".
Reply http_reply(int status, std::string_view reason, std::string_view body,
                 std::string_view content_type = "application/json");
/// 200 OK with a JSON body.
Reply json_reply(std::string_view body);

struct TlsFiles {
  std::string certificate_chain;  // PEM file path
  std::string private_key;        // PEM file path
};

struct ServerOptions {
  bool ipv6 = false;            // listen on ::1 instead of 127.0.0.1
  std::optional<TlsFiles> tls;  // serve TLS with these files
  bool read_request = true;     // false: reply as soon as the connection is accepted
};

class TestServer {
 public:
  explicit TestServer(ServerOptions options = {});
  ~TestServer();  // stops accepting, closes every connection and joins its threads
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  /// The same reply for every request (default: json_reply("{}")).
  void reply(Reply reply);
  /// A reply computed from each request.
  void reply(std::function<Reply(const RecordedRequest&)> handler);

  std::uint16_t port() const;
  /// "http://127.0.0.1:PORT", "https://..." with TLS, "http://[::1]:PORT" with ipv6.
  std::string base_url() const;

  /// Every complete request received so far, in order.
  std::vector<RecordedRequest> requests() const;
  /// Number of connections accepted so far (also those that sent nothing).
  std::size_t connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace test_support
