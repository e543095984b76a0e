/*
 * Runs a small HTTP or HTTPS server on the loopback address, inside the test process. The
 * constructor opens the listening socket and starts one acceptor thread, which gives each
 * connection a worker thread. A worker reads the request, asks the handler for a reply, records
 * the request, writes the reply and closes. The handler, the recorded requests and the set of open
 * sockets are shared under one mutex. Shutdown is signalled by a byte in a pipe that is written
 * once and not read back, so it stays visible to each thread that polls it.
 */
#include "tests/support/test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/request_reader.hpp"

namespace test_support {
namespace {

// After our side is done, keep reading for a moment so the client's unread
// request bytes do not turn our close into a reset that would hide the answer.
constexpr int linger_ms = 1000;

// The four-iterator std::equal also compares lengths, so "Host" does not match "Hos". The lambda
// takes unsigned char because std::tolower is undefined for negative values.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// Reads errno, so call it directly after the system call that failed.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("test server: " + what + ": " + std::strerror(errno));
}

// Empties this thread's OpenSSL error queue, oldest entry first, joined with "; ".
std::string tls_errors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += std::string(text.empty() ? "" : "; ") + buffer;
  }
  return text;
}

// One accepted socket, plain or TLS, with blocking I/O.
class Connection {
 public:
  // Borrows the descriptor: the destructor frees only the TLS state, and forget() closes the
  // socket. If SSL_new fails, ssl_ stays null and handshake(true) returns false.
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls) {
      ssl_ = SSL_new(tls);
      if (ssl_) SSL_set_fd(ssl_, fd_);
    }
  }
  ~Connection() {
    SSL_free(ssl_);
    ERR_clear_error();  // the queue is per thread; leave nothing behind
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // tls_wanted tells a plain connection from one whose SSL object could not be made. Without it
  // the second would carry on in plain text.
  bool handshake(bool tls_wanted) { return !tls_wanted || (ssl_ && SSL_accept(ssl_) == 1); }

  // Returns 0 for an orderly end and for an error alike, so the caller sees both as the end of the
  // stream.
  std::size_t receive_some(char* buffer, std::size_t size) {
    if (ssl_) {
      std::size_t got = 0;
      return SSL_read_ex(ssl_, buffer, size, &got) == 1 ? got : 0;
    }
    for (;;) {
      ssize_t got = recv(fd_, buffer, size, 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  }

  // Loops because one call may take only part of the data: if 4 of 10 bytes go out, the next turn
  // sends the remaining 6. On an error the rest is dropped silently. MSG_NOSIGNAL covers plain
  // sockets only; TLS writes rely on start() ignoring SIGPIPE.
  void send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      std::size_t sent = 0;
      if (ssl_) {
        if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &sent) != 1) return;
      } else {
        ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent = static_cast<std::size_t>(n);
      }
      bytes.remove_prefix(sent);
    }
  }

  void close_gracefully(int stop_fd) {
    // Must come before the half-close, since it still has to write the TLS closing alert.
    if (ssl_) SSL_shutdown(ssl_);
    shutdown(fd_, SHUT_WR);
    char sink[16384];
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // Ends when the client closes, the server stops or nothing arrives for linger_ms; the wait
    // starts anew after each read. With TLS the bytes are read raw and thrown away undecrypted.
    while (poll(fds, 2, linger_ms) > 0 && !(fds[1].revents & POLLIN)) {
      if (recv(fd_, sink, sizeof sink, 0) <= 0) break;
    }
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
};

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equal_ignoring_case(key, name)) return value;
  return std::nullopt;
}

// Content-Length counts bytes, so a body of "{}" gives 2. The reply keeps the defaults, no delay
// and a close afterwards, which fits its "Connection: close" header.
Reply http_reply(int status, std::string_view reason, std::string_view body,
                 std::string_view content_type) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  bytes += "Content-Type: " + std::string(content_type) + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  bytes += "Connection: close\r\n\r\n";
  bytes += body;
  return Reply{std::move(bytes)};
}

Reply json_reply(std::string_view body) { return http_reply(200, "OK", body); }

// The fields above the mutex are set before the acceptor thread starts and are then read without
// locking. Those below it are shared between threads.
struct TestServer::Impl {
  explicit Impl(ServerOptions server_options) : options(std::move(server_options)) {}

  void start();
  void stop();
  void accept_loop();
  void serve(int fd);
  void forget(int fd);
  /// Waits up to `timeout` (forever when negative); true when the server is stopping.
  bool wait_for_stop(int timeout_ms) const;

  ServerOptions options;
  // -1 marks a descriptor not opened yet, so that stop() can clean up after a start() that failed
  // halfway.
  int listen_fd = -1;
  int stop_pipe[2] = {-1, -1};
  std::uint16_t port = 0;
  SSL_CTX* tls = nullptr;
  std::thread acceptor;

  mutable std::mutex mutex;
  std::function<Reply(const RecordedRequest&)> handler;
  std::vector<RecordedRequest> requests;
  std::size_t connections = 0;
  std::set<int> open_sockets;
  // Finished threads stay here until stop() joins them.
  std::vector<std::thread> workers;
  bool stopping = false;
};

void TestServer::Impl::start() {
  // Writing to a socket the client already closed must be an error, not the end of the test run.
  std::signal(SIGPIPE, SIG_IGN);

  if (options.tls) {
    tls = SSL_CTX_new(TLS_server_method());
    if (!tls ||
        SSL_CTX_use_certificate_chain_file(tls, options.tls->certificate_chain.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls, options.tls->private_key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(tls) != 1)
      throw std::runtime_error("test server: TLS setup failed: " + tls_errors());
  }

  if (pipe2(stop_pipe, O_CLOEXEC) != 0) fail("pipe");
  int family = options.ipv6 ? AF_INET6 : AF_INET;
  listen_fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) fail("socket");
  // The port stays 0, so the kernel picks a free one and servers can run side by side;
  // getsockname() below reads back the choice.
  sockaddr_storage address{};
  socklen_t length;
  if (options.ipv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *v4;
  }
  if (bind(listen_fd, reinterpret_cast<sockaddr*>(&address), length) != 0) fail("bind");
  if (listen(listen_fd, 64) != 0) fail("listen");
  if (getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    fail("getsockname");
  port = ntohs(options.ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // Started last, when the fields it reads are final. Clients can connect even before it runs,
  // because the listening socket already queues them.
  acceptor = std::thread([this] { accept_loop(); });
}

// The mutex is released before the joins, because workers need it in serve() and forget() to
// finish. Descriptors are closed only after the threads that poll them have ended.
void TestServer::Impl::stop() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
    // Wakes workers blocked in a read or write; they close their own sockets.
    for (int fd : open_sockets) shutdown(fd, SHUT_RDWR);
  }
  if (stop_pipe[1] >= 0) {
    [[maybe_unused]] auto written = write(stop_pipe[1], "x", 1);
  }
  // Joined first: once the acceptor is gone, workers can no longer grow while the next line walks
  // it.
  if (acceptor.joinable()) acceptor.join();
  for (auto& worker : workers) worker.join();
  if (listen_fd >= 0) close(listen_fd);
  for (int fd : stop_pipe)
    if (fd >= 0) close(fd);
  SSL_CTX_free(tls);
}

bool TestServer::Impl::wait_for_stop(int timeout_ms) const {
  pollfd stop{stop_pipe[0], POLLIN, 0};
  for (;;) {
    int ready = poll(&stop, 1, timeout_ms);
    if (ready >= 0 || errno != EINTR) return ready > 0;
  }
}

void TestServer::Impl::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    // After EINTR both revents are still 0 from the initialiser, so the loop simply polls again.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex);
    // stop() may already have walked open_sockets. A socket added now would miss its shutdown, and
    // its worker could block the join.
    if (stopping) {
      close(fd);
      return;
    }
    ++connections;
    open_sockets.insert(fd);
    workers.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::Impl::serve(int fd) {
  {
    // The inner block destroys the Connection before forget() closes the descriptor it uses.
    Connection connection(fd, tls);
    if (connection.handshake(tls != nullptr)) {
      RecordedRequest request;
      bool complete = true;
      if (options.read_request) {
        auto received = read_request(
            [&](char* buffer, std::size_t size) { return connection.receive_some(buffer, size); });
        complete = received.has_value();
        if (received) request = std::move(*received);
      }
      if (complete) {
        std::function<Reply(const RecordedRequest&)> reply_for;
        {
          std::lock_guard lock(mutex);
          // Copied so that the handler runs without the lock: it may be slow or call requests()
          // without a deadlock. Several workers can run it at once.
          reply_for = handler;
        }
        Reply reply = reply_for ? reply_for(request) : json_reply("{}");
        // Recorded before the answer goes out (the test looks once the tool has ended), and
        // moved, not copied: the tool is already waiting for its answer.
        if (options.read_request) {
          std::lock_guard lock(mutex);
          requests.push_back(std::move(request));
        }
        // With a delay of 250, this waits 250 ms and then sends; if the server stops meanwhile,
        // nothing is sent.
        if (reply.delay.count() <= 0 || !wait_for_stop(static_cast<int>(reply.delay.count()))) {
          connection.send_all(reply.bytes);
          if (reply.after == Reply::After::stall)
            wait_for_stop(-1);
          else
            connection.close_gracefully(stop_pipe[0]);
        }
      }
    }
  }
  forget(fd);
}

// Erasing and closing under one lock keeps stop() from shutting down a number the kernel has
// already given to another socket.
void TestServer::Impl::forget(int fd) {
  std::lock_guard lock(mutex);
  open_sockets.erase(fd);
  close(fd);
}

TestServer::TestServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  try {
    impl_->start();
  } catch (...) {
    // The destructor does not run when a constructor throws, so what start() opened is released
    // here.
    impl_->stop();
    throw;
  }
}

TestServer::~TestServer() { impl_->stop(); }

void TestServer::reply(Reply fixed) {
  reply([fixed = std::move(fixed)](const RecordedRequest&) { return fixed; });
}

void TestServer::reply(std::function<Reply(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

std::uint16_t TestServer::port() const { return impl_->port; }

std::string TestServer::base_url() const {
  std::string host = impl_->options.ipv6 ? "[::1]" : "127.0.0.1";
  return std::string(impl_->options.tls ? "https" : "http") + "://" + host + ":" +
         std::to_string(impl_->port);
}

// Returns a copy, so the caller can walk it while workers add more. A client that has its answer
// will find its request here.
std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Counted on accept, so connections whose TLS handshake fails are included.
std::size_t TestServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

}  // namespace test_support
