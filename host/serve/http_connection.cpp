#include "host/serve/http_connection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "host/serve/api_routes.hpp"
#include "host/serve/file_workers.hpp"
#include "host/serve/json_text_body.hpp"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using beast::error_code;

constexpr std::uint32_t header_limit = 8 * 1024;
// Until a header is accepted the connection holds no more than this of what the client sent.
constexpr std::size_t header_buffer_limit = 16 * 1024;
// An accepted body is read in pieces of this size.
constexpr std::size_t body_buffer_size = 64 * 1024;

constexpr std::string_view continue_answer = "HTTP/1.1 100 Continue\r\n\r\n";

/// A malformed request, as opposed to a client that left or was too slow.
bool is_protocol_error(const error_code& ec) {
  return ec.category() == make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

class HttpConnection : public ServedConnection,
                       public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(net::ip::tcp::socket socket, ApiRoutes& routes, FileWorkers& workers,
                 std::function<void()> closed)
      : stream_(std::move(socket)), routes_(routes), workers_(workers), closed_(std::move(closed)) {
    buffer_.max_size(header_buffer_limit);
  }

  std::optional<std::chrono::steady_clock::time_point> waiting_since() const override {
    return waiting_since_;
  }

  void drop() override { close(); }

  void read_header() {
    waiting_since_ = std::chrono::steady_clock::now();
    version_ = 11;
    head_request_ = false;
    parser_.emplace();
    parser_->header_limit(header_limit);
    // The body's limit is set once the header has been accepted: Content-Length is judged
    // only after the token. (Beast 1.74 refuses every length when the limit is none.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(step_deadline);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
  }

 private:
  void on_header(error_code ec) {
    waiting_since_.reset();
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return answer(error_answer(431, "Request header too large: the limit is " +
                                          std::to_string(header_limit) + " bytes"),
                    false);
    }
    if (is_protocol_error(ec))
      return answer(error_answer(400, "Bad request: " + ec.message()), false);
    if (ec) return close();

    const auto& request = parser_->get();
    version_ = request.version();
    head_request_ = request.method() == http::verb::head;
    const std::string_view coding = request[http::field::transfer_encoding];
    if (!coding.empty() && !beast::iequals(coding, "chunked")) {
      // A body in a coding the host cannot undo has no end it could find.
      return answer(error_answer(501, "Transfer-Encoding " + std::string(coding) +
                                          " is not supported; send the body as it is or chunked"),
                    false);
    }
    const RequestHead head{
        request.method_string(), request.target(), request[http::field::authorization],
        request[http::field::user_agent],
        parser_->content_length() ? *parser_->content_length() : std::optional<std::uint64_t>()};
    auto decided = routes_.route(head);
    if (auto* refusal = std::get_if<RouteAnswer>(&decided)) {
      // A body left unread cannot be told from the next request: the connection ends.
      return answer(std::move(*refusal), parser_->is_done() && request.keep_alive());
    }
    file_request_ = std::get<FileRequest>(std::move(decided));
    if (parser_->is_done()) return start_file_work();

    parser_->body_limit(routes_.max_body());
    buffer_.max_size(body_buffer_size);
    buffer_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
        parser_->content_length().value_or(body_buffer_size), body_buffer_size)));
    // The client waits for the go-ahead only after its header was accepted.
    if (request.version() == 11 && beast::iequals(request[http::field::expect], "100-continue"))
      return send_continue();
    read_body();
  }

  void send_continue() {
    stream_.expires_after(step_deadline);
    net::async_write(stream_, net::buffer(continue_answer),
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       if (ec) return self->close();
                       self->read_body();
                     });
  }

  void read_body() {
    stream_.expires_after(step_deadline);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_body(ec); });
  }

  void on_body(error_code ec) {
    if (ec == http::error::body_limit) return answer(routes_.body_too_large(), false);
    if (is_protocol_error(ec))
      return answer(error_answer(400, "Bad request: " + ec.message()), false);
    if (ec) return close();
    start_file_work();
  }

  void start_file_work() {
    stream_.expires_never();  // the file work has no deadline of its own
    workers_.run(
        [self = shared_from_this(), body = std::move(parser_->get().body()),
         keep_alive = parser_->get().keep_alive(), executor = stream_.get_executor()]() mutable {
          RouteAnswer result = self->routes_.run(self->file_request_, body);
          net::post(executor,
                    [self = std::move(self), result = std::move(result), keep_alive]() mutable {
                      self->answer(std::move(result), keep_alive);
                    });
        },
        file_request_.work);
  }

  void answer(RouteAnswer result, bool keep_alive) {
    answer_.emplace(static_cast<http::status>(result.status), version_);
    answer_->set(http::field::content_type, "application/json");
    if (!result.allow.empty()) answer_->set(http::field::allow, result.allow);
    answer_->keep_alive(keep_alive);
    answer_->body() = std::move(result.json);
    answer_->prepare_payload();
    if (head_request_) answer_->body() = {};  // the header still tells its length
    stream_.expires_after(step_deadline);
    http::async_write(stream_, *answer_, [self = shared_from_this()](error_code ec, std::size_t) {
      self->on_answer_written(ec);
    });
  }

  void on_answer_written(error_code ec) {
    if (ec || !answer_->keep_alive()) return close();
    answer_.reset();
    // Back to what a header may hold; bytes of a next request already received are kept.
    buffer_.shrink_to_fit();
    buffer_.max_size(std::max(header_buffer_limit, buffer_.size()));
    read_header();
  }

  // A client still sending a refused body gets its answer all the same: on loopback the
  // answer is in the client's socket before the reset that the unread bytes cause.
  // A dropped connection comes here again from the handler of the read it cancelled.
  void close() {
    if (!closed_) return;
    waiting_since_.reset();
    error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
    std::exchange(closed_, nullptr)();
  }

  beast::tcp_stream stream_;
  ApiRoutes& routes_;
  FileWorkers& workers_;
  std::function<void()> closed_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<JsonTextBody>> answer_;
  FileRequest file_request_;
  unsigned version_ = 11;      // of the request being answered
  bool head_request_ = false;  // its answer goes without the body
  std::optional<std::chrono::steady_clock::time_point> waiting_since_;
};

}  // namespace

std::shared_ptr<ServedConnection> serve_connection(net::ip::tcp::socket socket, ApiRoutes& routes,
                                                   FileWorkers& workers,
                                                   std::function<void()> closed) {
  auto connection =
      std::make_shared<HttpConnection>(std::move(socket), routes, workers, std::move(closed));
  connection->read_header();
  return connection;
}
