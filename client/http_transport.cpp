#include "client/http_transport.hpp"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "build_info.hpp"
#include "client/header_line_ends.hpp"
#include "client/name_resolution.hpp"
#include "client/tls_trust.hpp"
#include "client/url.hpp"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using beast::error_code;

/// Answer bodies go straight into a ByteBuffer: sized once from Content-Length,
/// grown without copying when chunked, and parsed in place afterwards.
struct ByteBufferBody {
  using value_type = ByteBuffer;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, error_code& ec) {
      if (length) body_.reserve(static_cast<std::size_t>(*length));
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      std::size_t size = net::buffer_size(buffers);
      net::buffer_copy(net::buffer(body_.prepare(size), size), buffers);
      body_.commit(size);
      ec = {};
      return size;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using AnswerParser = http::response_parser<ByteBufferBody>;

std::string seconds_text(std::chrono::seconds timeout) {
  return std::to_string(timeout.count()) + " s";
}

HttpFailure failure(HttpFailure::Phase phase, std::string description) {
  return HttpFailure{phase, std::move(description)};
}

/// Accepts "HTTP/1.1 500" without the space before an empty reason phrase, which
/// some servers send: the space is put in so the parser takes the line.
void mend_bare_status_line(beast::flat_buffer& buffer) {
  auto bytes = static_cast<const char*>(buffer.data().data());
  std::string_view start(bytes, buffer.size());
  constexpr std::size_t bare_length = 12;  // "HTTP/1.1 500"
  if (start.size() < bare_length + 2 || start.substr(bare_length, 2) != "\r\n" ||
      start.substr(0, 5) != "HTTP/" || start[8] != ' ') {
    return;
  }
  std::string mended(start.substr(0, bare_length));
  mended += ' ';
  mended += start.substr(bare_length);
  buffer.consume(buffer.size());
  auto room = buffer.prepare(mended.size());
  std::memcpy(room.data(), mended.data(), mended.size());
  buffer.commit(mended.size());
}

class Exchange {
 public:
  Exchange(const HttpRequest& request, Url url)
      : request_(request), url_(std::move(url)), tcp_(io_) {}

  HttpOutcome run() {
    if (auto problem = connect()) return *std::move(problem);
    if (url_.scheme == "https") {
      prepare_tls_library();
      tls_context_.emplace(net::ssl::context::tls_client);
      configure_trust(tls_context_->native_handle());
      tls_.emplace(std::move(tcp_), *tls_context_);
      if (auto problem = handshake()) return *std::move(problem);
      return talk(*tls_);
    }
    return talk(tcp_);
  }

 private:
  const HttpRequest& request_;
  Url url_;
  net::io_context io_;
  beast::tcp_stream tcp_;
  std::optional<net::ssl::context> tls_context_;
  std::optional<net::ssl::stream<beast::tcp_stream>> tls_;

  beast::tcp_stream& tcp() { return tls_ ? tls_->next_layer() : tcp_; }

  struct Step {
    error_code error;
    std::size_t bytes = 0;
  };

  /// Starts one asynchronous operation with `start` and runs the loop until it ends.
  template <class Start>
  Step step(Start start) {
    Step result;
    bool finished = false;
    start([&](error_code ec, auto... more) {
      result.error = ec;
      finished = true;
      if constexpr (sizeof...(more) == 1 && (std::is_same_v<decltype(more), std::size_t> && ...)) {
        result.bytes = (more, ...);
      }
    });
    io_.restart();
    while (!finished && io_.run_one() > 0) {
    }
    return result;
  }

  std::optional<HttpFailure> connect() {
    auto port = static_cast<unsigned short>(std::stoul(url_.port));
    auto resolved = resolve_host(url_.host, port, request_.timeout);
    if (auto* problem = std::get_if<std::string>(&resolved)) {
      return failure(HttpFailure::Phase::connect, *problem);
    }
    auto& endpoints = std::get<Endpoints>(resolved);
    tcp_.expires_after(request_.timeout);
    Step done = step([&](auto handler) { tcp_.async_connect(endpoints, handler); });
    if (done.error == beast::error::timeout) {
      return failure(
          HttpFailure::Phase::connect,
          "timed out after " + seconds_text(request_.timeout) + " connecting to " + url_.authority);
    }
    if (done.error) return failure(HttpFailure::Phase::connect, done.error.message());
    return std::nullopt;
  }

  std::optional<HttpFailure> handshake() {
    if (!expect_host(tls_->native_handle(), url_.host)) {
      return failure(HttpFailure::Phase::connect, "cannot check certificates for " + url_.host);
    }
    tcp().expires_after(request_.timeout);
    Step done =
        step([&](auto handler) { tls_->async_handshake(net::ssl::stream_base::client, handler); });
    if (!done.error) return std::nullopt;
    std::string rejected = verification_failure(tls_->native_handle());
    if (!rejected.empty()) {
      return failure(HttpFailure::Phase::connect,
                     "certificate verification failed for " + url_.host + ": " + rejected);
    }
    if (done.error == beast::error::timeout) {
      return failure(HttpFailure::Phase::connect,
                     "timed out after " + seconds_text(request_.timeout) + " in the TLS handshake");
    }
    return failure(HttpFailure::Phase::connect, "TLS handshake failed: " + done.error.message());
  }

  std::string request_head() const {
    std::string head;
    head.reserve(256);
    head.append(request_.method).append(" ").append(url_.target).append(" HTTP/1.1\r\n");
    head.append("Host: ").append(url_.authority).append("\r\n");
    head.append("User-Agent: dulma-api/" DULMA_VERSION "\r\n");
    for (const auto& [name, value] : request_.headers) {
      head.append(name).append(": ").append(value).append("\r\n");
    }
    if (request_.body) {
      head.append("Content-Length: ").append(std::to_string(request_.body->size())).append("\r\n");
    }
    head.append("Connection: close\r\n\r\n");
    return head;
  }

  template <class Stream>
  HttpOutcome talk(Stream& stream) {
    error_code unsent = send(stream);
    if (unsent == beast::error::timeout) return send_failure(unsent);
    HttpOutcome answer = receive(stream);
    // A host may answer and close before taking the whole body (a 413, say):
    // its answer says more than the failed write does.
    if (unsent && std::holds_alternative<HttpFailure>(answer)) return send_failure(unsent);
    return answer;
  }

  HttpFailure send_failure(const error_code& ec) const {
    if (ec == beast::error::timeout) {
      return failure(HttpFailure::Phase::send,
                     "timed out after " + seconds_text(request_.timeout) + " sending the request");
    }
    return failure(HttpFailure::Phase::send, "sending the request failed: " + ec.message());
  }

  template <class Stream>
  error_code send(Stream& stream) {
    // The body is made step by step into one buffer, which goes out before the next
    // step: a big body never exists whole in memory.
    constexpr std::size_t step_size = 512 * 1024;
    const std::string head = request_head();
    const std::size_t body_size = request_.body ? request_.body->size() : 0;
    const std::size_t capacity =
        head.size() + std::min(body_size, step_size) + RequestBody::min_room;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    std::memcpy(buffer.get(), head.data(), head.size());
    std::size_t used = head.size();
    for (;;) {
      if (request_.body) used += request_.body->fill(buffer.get() + used, capacity - used);
      if (used == 0) return {};
      if (error_code ec = write_all(stream, buffer.get(), used)) return ec;
      used = 0;
    }
  }

  template <class Stream>
  error_code write_all(Stream& stream, const char* data, std::size_t size) {
    while (size > 0) {
      tcp().expires_after(request_.timeout);
      Step done =
          step([&](auto handler) { stream.async_write_some(net::buffer(data, size), handler); });
      if (done.error) return done.error;
      data += done.bytes;
      size -= done.bytes;
    }
    return {};
  }

  static void limit(AnswerParser& parser) {
    parser.header_limit(1 << 20);
    // The size limit is for bodies that are read, and is applied once the status is known:
    // an error status is reported even when its body is too large to read.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  /// Reads the header of one answer into the parser. The bytes are read here rather than
  /// by Beast so that each piece is looked at as it arrives: a status line without a
  /// reason phrase is mended, and a line ending in a bare LF is refused at once.
  template <class Stream>
  error_code read_header(Stream& stream, beast::flat_buffer& buffer, AnswerParser& parser) {
    HeaderLineEnds line_ends;
    std::size_t fresh = buffer.size();  // bytes at the end of the buffer not yet looked at
    bool status_line_in = false;
    for (;;) {
      std::string_view seen(static_cast<const char*>(buffer.data().data()), buffer.size());
      if (!line_ends.take(seen.substr(seen.size() - fresh))) return http::error::bad_line_ending;
      if (!status_line_in && (line_ends.status_line_ended() || seen.size() > 1024)) {
        status_line_in = true;
        mend_bare_status_line(buffer);
      }
      // The parser sees the status line as soon as it is whole, so that an answer that
      // is no HTTP at all is refused without waiting for more.
      if (status_line_in) {
        error_code ec;
        buffer.consume(parser.put(buffer.data(), ec));
        if (ec != http::error::need_more) return ec;
      }
      tcp().expires_after(request_.timeout);
      Step done =
          step([&](auto handler) { stream.async_read_some(buffer.prepare(4096), handler); });
      buffer.commit(done.bytes);
      fresh = done.bytes;
      if (done.error) return done.error;
    }
  }

  template <class Stream>
  HttpOutcome receive(Stream& stream) {
    beast::flat_buffer buffer;
    std::optional<AnswerParser> parser;
    bool header_done = false;
    while (!header_done) {
      // Interim 1xx answers are skipped; each answer has a status line of its own.
      parser.emplace();
      limit(*parser);
      error_code ec = read_header(stream, buffer, *parser);
      if (ec) return receive_failure(ec, parser->got_some() || buffer.size() > 0);
      unsigned status = parser->get().result_int();
      header_done = status < 100 || status >= 200 || status == 101;
    }

    HttpAnswer answer;
    answer.status = parser->get().result_int();
    answer.reason = std::string(parser->get().reason());
    if (answer.reason.empty()) answer.reason = standard_reason(answer.status);
    bool success = answer.status >= 200 && answer.status < 300;
    if (!success && !request_.read_error_body) return answer;
    // A body announced too large is not waited for: an error answer is then reported by
    // its reason phrase, and the connection is closed unread.
    if (!parser->is_done() && parser->content_length().value_or(0) > max_answer_size) {
      if (success) return receive_failure(http::error::body_limit, true);
      return answer;
    }
    parser->body_limit(max_answer_size);

    error_code ec = read_body(stream, buffer, *parser, answer.body);
    if (ec && success) return receive_failure(ec, true);
    answer.body_complete = !ec;
    return answer;
  }

  template <class Stream>
  error_code read_body(Stream& stream, beast::flat_buffer& buffer, AnswerParser& parser,
                       ByteBuffer& body) {
    if (parser.is_done() || parser.chunked() || !parser.content_length()) {
      parser.eager(true);
      error_code ec;
      while (!ec && !parser.is_done()) ec = read_some(stream, buffer, parser);
      body = std::move(parser.get().body());
      return ec;
    }
    // A body of known length goes straight from the socket into its final buffer, in
    // steps as large as the socket gives: no copy through the parser's buffer.
    const std::size_t length = static_cast<std::size_t>(*parser.content_length());
    body.reserve(length);
    std::size_t early = std::min(buffer.size(), length);
    body.append({static_cast<const char*>(buffer.data().data()), early});
    while (body.size() < length) {
      std::size_t wanted = length - body.size();
      tcp().expires_after(request_.timeout);
      Step done = step([&](auto handler) {
        stream.async_read_some(net::buffer(body.prepare(wanted), wanted), handler);
      });
      body.commit(done.bytes);
      if (done.error == net::error::eof) return http::error::partial_message;
      if (done.error) return done.error;
    }
    return {};
  }

  template <class Stream>
  error_code read_some(Stream& stream, beast::flat_buffer& buffer, AnswerParser& parser) {
    tcp().expires_after(request_.timeout);
    return step([&](auto handler) { http::async_read_some(stream, buffer, parser, handler); })
        .error;
  }

  static std::string standard_reason(unsigned status) {
    std::string_view phrase = http::obsolete_reason(http::int_to_status(status));
    if (phrase.empty() || phrase.front() == '<') return "Unknown Status";
    return std::string(phrase);
  }

  HttpFailure receive_failure(const error_code& ec, bool answer_begun) const {
    auto fail = [](std::string text) {
      return failure(HttpFailure::Phase::receive, std::move(text));
    };
    if (ec == beast::error::timeout) {
      return fail(answer_begun
                      ? "the host stopped sending its answer for " + seconds_text(request_.timeout)
                      : "no answer from the host within " + seconds_text(request_.timeout));
    }
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == net::error::eof || ec == net::ssl::error::stream_truncated) {
      return fail(answer_begun ? "the connection closed before the answer was complete"
                               : "the host closed the connection without answering");
    }
    if (ec == http::error::header_limit) return fail("the answer's header is too large");
    if (ec == http::error::bad_line_ending) {
      return fail("the answer is not valid HTTP: a header line does not end in CR LF");
    }
    if (ec == http::error::body_limit) return fail("the answer is too large");
    if (ec.category() == http::make_error_code(http::error::bad_version).category()) {
      return fail("the answer is not valid HTTP: " + ec.message());
    }
    return fail("reading the answer failed: " + ec.message());
  }
};

bool is_sendable_header_value(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

HttpOutcome http_exchange(const HttpRequest& request) {
  UrlSplit split = split_url(request.url);
  if (split.problem == UrlSplit::Problem::unsupported_scheme) {
    return failure(HttpFailure::Phase::connect, split.error);
  }
  if (split.problem == UrlSplit::Problem::not_a_url) {
    return failure(HttpFailure::Phase::not_a_url, "not a valid URL: " + split.error);
  }
  for (const auto& header : request.headers) {
    // The value is not repeated in the message: it may be the token.
    if (!is_sendable_header_value(header.second)) {
      return failure(HttpFailure::Phase::request,
                     "the " + std::string(header.first) +
                         " header would hold control characters, which cannot be sent");
    }
  }
  return Exchange(request, std::move(split.url)).run();
}
