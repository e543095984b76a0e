#include "client/timed_connection.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <variant>

#include "client/name_resolution.hpp"
#include "client/tls_trust.hpp"

namespace net = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

namespace {

/// The completion handler of every operation: it records how the operation ended.
struct Finish {
  TimedConnection::Transfer& result;
  bool& finished;

  void operator()(error_code error, std::size_t bytes = 0) const {
    result = {error, bytes};
    finished = true;
  }
  void operator()(error_code error, const net::ip::tcp::endpoint&) const { (*this)(error); }
};

HttpFailure connect_failure(std::string error) {
  return HttpFailure{HttpFailure::Phase::connect, std::move(error)};
}

}  // namespace

struct TimedConnection::Streams {
  net::io_context io;
  beast::tcp_stream tcp{io};
  std::optional<net::ssl::context> tls_context;
  std::optional<net::ssl::stream<beast::tcp_stream>> tls;

  /// Set once an operation was given up unfinished: the loop and the streams must never run
  /// or be torn down again, as its handler still refers to a wait that has returned.
  bool abandoned = false;

  /// Starts one operation with `start`, to end by `deadline`, and runs the loop until it ends
  /// or the deadline has passed. At the deadline the stream's timer closes the socket, which
  /// ends the operation at once on Linux; Windows may complete an aborted send late or (wine)
  /// never, and the run must not wait for it: what has not ended by then is given up.
  template <class Start>
  Transfer wait_until(std::chrono::steady_clock::time_point deadline, Start start) {
    if (abandoned) return {beast::error::timeout};
    (tls ? tls->next_layer() : tcp).expires_at(deadline);
    Transfer result;
    bool finished = false;
    start(Finish{result, finished});
    io.restart();
    while (!finished && io.run_one_until(deadline) > 0) {
    }
    if (!finished) io.poll();  // the timer's close, and what it ended
    if (!finished) {
      abandoned = true;
      result = {beast::error::timeout};
    }
    return result;
  }

  /// Like wait_until(), with a fresh deadline `timeout` from now.
  template <class Start>
  Transfer wait(std::chrono::seconds timeout, Start start) {
    return wait_until(std::chrono::steady_clock::now() + timeout, start);
  }

  /// Like wait(), with `operation` given the outer stream: TLS once it is on, else TCP.
  template <class Operation>
  Transfer wait_on_outer(std::chrono::seconds timeout, Operation operation) {
    if (tls) return wait(timeout, [&](Finish finish) { operation(*tls, finish); });
    return wait(timeout, [&](Finish finish) { operation(tcp, finish); });
  }
};

TimedConnection::TimedConnection(std::chrono::seconds timeout)
    : timeout_(timeout), streams_(std::make_unique<Streams>()) {}

TimedConnection::~TimedConnection() {
  // An operation given up is still pending in the loop, and tearing the loop down would wait
  // for it on Windows (the completion port's shutdown waits for all outstanding work). The
  // run ends right after a failure, so the streams are left to the end of the process.
  if (streams_ && streams_->abandoned) static_cast<void>(streams_.release());
}

std::optional<HttpFailure> TimedConnection::open(const Url& url) {
  if (auto problem = connect(url)) return problem;
  if (url.scheme != "https") return std::nullopt;
  return start_tls(url.host);
}

std::optional<HttpFailure> TimedConnection::connect(const Url& url) {
  auto port = static_cast<unsigned short>(std::stoul(url.port));
  // The look-up and the connection share one time-out: a slow name server leaves the
  // connection only what is left of it.
  ConnectDeadline deadline{std::chrono::steady_clock::now() + timeout_, timeout_};
  auto resolved = resolve_host(url.host, port, deadline);
  if (auto* error = std::get_if<std::string>(&resolved)) return connect_failure(*error);
  auto& endpoints = std::get<Endpoints>(resolved);
  Streams& streams = *streams_;
  Transfer done = streams.wait_until(
      deadline.at, [&](Finish finish) { streams.tcp.async_connect(endpoints, finish); });
  if (done.error == beast::error::timeout) {
    return connect_failure("timed out after " + seconds_text(timeout_) + " connecting to " +
                           url.authority);
  }
  if (done.error) return connect_failure(done.error.message());
  return std::nullopt;
}

std::optional<HttpFailure> TimedConnection::start_tls(const std::string& host) {
  Streams& streams = *streams_;
  prepare_tls_library();
  streams.tls_context.emplace(net::ssl::context::tls_client);
  configure_trust(streams.tls_context->native_handle());
  streams.tls.emplace(std::move(streams.tcp), *streams.tls_context);
  if (!expect_host(streams.tls->native_handle(), host)) {
    return connect_failure("cannot check certificates for " + host);
  }
  Transfer done = streams.wait(timeout_, [&](Finish finish) {
    streams.tls->async_handshake(net::ssl::stream_base::client, finish);
  });
  if (!done.error) return std::nullopt;
  std::string rejected = verification_failure(streams.tls->native_handle());
  if (!rejected.empty()) {
    return connect_failure("certificate verification failed for " + host + ": " + rejected);
  }
  if (done.error == beast::error::timeout) {
    return connect_failure("timed out after " + seconds_text(timeout_) + " in the TLS handshake");
  }
  return connect_failure("TLS handshake failed: " + done.error.message());
}

TimedConnection::Transfer TimedConnection::read_some(char* into, std::size_t room) {
  return streams_->wait_on_outer(timeout_, [&](auto& stream, Finish finish) {
    stream.async_read_some(net::mutable_buffer(into, room), finish);
  });
}

TimedConnection::Transfer TimedConnection::write_some(const char* data, std::size_t size) {
  return streams_->wait_on_outer(timeout_, [&](auto& stream, Finish finish) {
    stream.async_write_some(net::const_buffer(data, size), finish);
  });
}
