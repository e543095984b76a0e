#include "host/serve/server.hpp"

#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/serve/file_workers.hpp"
#include "host/serve/http_connection.hpp"

namespace {

namespace net = boost::asio;
using boost::system::error_code;
using net::ip::tcp;

// Enough for operations on different files to run side by side; searches, which can take
// seconds each, have threads of their own.
constexpr std::size_t file_thread_count = 4;
constexpr std::size_t search_thread_count = 2;
// Out of descriptors: the pending connection stays queued and is taken again after this.
constexpr std::chrono::milliseconds accept_retry_delay{100};
// At the cap, a connection that has waited this long for a request header makes room; one
// that has only just come is given the time to send it.
constexpr std::chrono::milliseconds least_wait_before_drop{250};

}  // namespace

struct HostServer::Impl {
  Impl(HostState& state, Identity identity, const std::string& token)
      : routes(state, std::move(identity), token) {}

  void accept_next() {
    accepting = true;  // before a drop below, whose end would otherwise start a second accept
    if (open_connections >= max_connections && !drop_longest_waiting()) {
      // The kernel queues the next ones; look again soon, unless a connection ends first.
      accepting = false;
      return accept_after(least_wait_before_drop);
    }
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        accepting = false;
        return accept_after(accept_retry_delay);
      }
      ++open_connections;
      std::erase_if(connections, [](const auto& connection) { return connection.expired(); });
      connections.push_back(
          serve_connection(std::move(socket), routes, workers, [this] { connection_closed(); }));
      accept_next();
    });
  }

  void accept_after(std::chrono::milliseconds delay) {
    accept_retry.expires_after(delay);
    accept_retry.async_wait([this](error_code waited) {
      if (!waited && !accepting) accept_next();
    });
  }

  // Connections that keep a place without sending a request would otherwise hold everyone
  // else in the listen queue. False when none has waited long enough.
  bool drop_longest_waiting() {
    std::shared_ptr<ServedConnection> longest;
    auto longest_since = std::chrono::steady_clock::now() - least_wait_before_drop;
    for (const auto& weak : connections) {
      const std::shared_ptr<ServedConnection> connection = weak.lock();
      if (!connection) continue;
      const auto since = connection->waiting_since();
      if (since && *since <= longest_since) {
        longest = connection;
        longest_since = *since;
      }
    }
    if (!longest) return false;
    longest->drop();
    return true;
  }

  void connection_closed() {
    --open_connections;
    if (!accepting) accept_next();
  }

  ApiRoutes routes;
  net::io_context io;
  tcp::acceptor acceptor{io};
  net::signal_set stop_signals{io, SIGINT, SIGTERM};
  net::steady_timer accept_retry{io};
  // After the io_context: jobs still queued hold connections, whose sockets need it.
  FileWorkers workers{file_thread_count, search_thread_count};
  std::size_t open_connections = 0;
  std::vector<std::weak_ptr<ServedConnection>> connections;  // the open ones, and some ended
  bool accepting = false;
};

HostServer::HostServer(HostState& state, Identity identity, const std::string& token)
    : impl_(std::make_unique<Impl>(state, std::move(identity), token)) {}

HostServer::~HostServer() = default;

int HostServer::bind(int port) {
  tcp::acceptor& acceptor = impl_->acceptor;
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // SO_REUSEADDR only lets a restart bind past old connections in TIME_WAIT; a port that
  // another listener holds stays refused (no SO_REUSEPORT).
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  return acceptor.local_endpoint().port();
}

void HostServer::serve() {
  Impl& impl = *impl_;
  impl.stop_signals.async_wait([&impl](error_code, int) { impl.io.stop(); });
  impl.accept_next();
  impl.io.run();
}

bool HostServer::finish_file_work(std::chrono::milliseconds grace) {
  return impl_->workers.finish(grace);
}
