// A loopback HTTP/1.1 server that answers every request with a prepared body, chosen by
// the request target. It reads each request whole before answering, so a client's upload
// is timed in full, and keeps nothing but the prepared answers in memory.
//
//   bench_answer_server [--tls CERT KEY] [--capture DIR] TARGET=FILE...
//
// Prints its port on the first line of standard output, then serves until it is killed.
// With --capture, each request's bytes (head and body) are saved as DIR/<n>.req.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Filled once by parse() and then only read, so the serving threads share it without a lock.
struct Options {
  // The transparent std::less<> lets serve() look up a string_view without building a string.
  std::map<std::string, std::string, std::less<>> answers;  // target -> whole response
  std::string capture_dir;
  SSL_CTX* tls = nullptr;
};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_answer_server: %s\n", message.c_str());
  std::exit(1);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// Builds the head and body as one string ahead of time, so answering is a single write_all.
// "Connection: close" matches serve(), which handles one request per connection.
std::string response(std::string_view status, std::string_view body) {
  std::string whole =
      "HTTP/1.1 " + std::string(status) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n";
  whole.append(body);
  return whole;
}

/// Plain and TLS connections behind one pair of calls.
class Connection {
 public:
  // Takes ownership of fd, which the destructor closes. With a TLS context the handshake runs
  // here, and a failed one shows only through ok(), so check that before reading or writing.
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls == nullptr) return;
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, fd);
    if (SSL_accept(ssl_) != 1) ok_ = false;
  }
  ~Connection() {
    if (ssl_ != nullptr) {
      // The TLS closing message is sent only if the handshake succeeded; there is no session to
      // close otherwise.
      if (ok_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    } else {
      ::shutdown(fd_, SHUT_WR);
    }
    ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return ok_; }

  // End of stream and errors both come back as -1, so a caller never sees 0 and needs just one
  // check.
  long read_some(char* into, std::size_t room) {
    if (ssl_ != nullptr) {
      int got = SSL_read(ssl_, into, static_cast<int>(room));
      return got > 0 ? got : -1;
    }
    ssize_t got = ::read(fd_, into, room);
    return got > 0 ? got : -1;
  }

  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // SSL_write takes its length as an int, so a chunk is capped at 1 GiB; a 3 GiB answer needs
      // at least three calls.
      std::size_t chunk = std::min<std::size_t>(bytes.size(), 1 << 30);
      long sent = ssl_ != nullptr ? SSL_write(ssl_, bytes.data(), static_cast<int>(chunk))
                                  : ::write(fd_, bytes.data(), chunk);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
};

// Starts after the first CR LF, which skips the request line. For "Content-Length: 42" the text
// after the colon is " 42", and strtoull skips the space. Without such a field the result is 0 and
// no body is awaited.
std::size_t content_length(std::string_view head) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string_view::npos) {
    at += 2;
    std::string_view line = head.substr(at, head.find("\r\n", at) - at);
    constexpr std::string_view name = "content-length:";
    if (line.size() > name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
      return std::strtoull(std::string(line.substr(name.size())).c_str(), nullptr, 10);
    }
  }
  return 0;
}

// Shared by the serving threads; the atomic increment gives each capture its own file number. It
// advances only when capturing.
std::atomic<unsigned> request_count{0};

// Runs on a thread of its own for each connection. The Connection object closes the socket on
// every return path, including the early ones where no answer is sent.
void serve(int fd, const Options& options) {
  Connection connection(fd, options.tls);
  if (!connection.ok()) return;
  bool capture = !options.capture_dir.empty();
  std::string request;
  // Static thread storage keeps this 1 MiB buffer off the thread's stack, and no two connections
  // share it.
  static thread_local char buffer[1 << 20];
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    long got = connection.read_some(buffer, sizeof buffer);
    if (got < 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
    // Searches the whole request so far, so a blank line split between two reads is still found.
    head_end = request.find("\r\n\r\n");
    if (head_end == std::string::npos && request.size() > (1 << 20)) return;
  }
  head_end += 4;
  // A read may run past the head: with a 100-byte head in a 4096-byte read, 3996 bytes of body are
  // already in.
  std::size_t body_seen = request.size() - head_end;
  const std::size_t body_size = content_length(std::string_view(request).substr(0, head_end));
  while (body_seen < body_size) {
    long got = connection.read_some(buffer, sizeof buffer);
    if (got < 0) return;
    body_seen += static_cast<std::size_t>(got);
    // Without capture the body is only counted, so a large upload does not grow the string.
    if (capture) request.append(buffer, static_cast<std::size_t>(got));
  }

  // Saved before answering: once the client has its answer, the capture is complete.
  if (capture) {
    std::string path =
        options.capture_dir + "/" + std::to_string(request_count.fetch_add(1)) + ".req";
    std::ofstream(path, std::ios::binary)
        .write(request.data(), static_cast<std::streamsize>(request.size()));
  }

  std::string_view line(request.data(), request.find("\r\n"));
  // In "POST /x HTTP/1.1" the target begins at 5 and the last space is at 7, which leaves "/x".
  std::size_t target_begin = line.find(' ') + 1;
  std::string_view target = line.substr(target_begin, line.rfind(' ') - target_begin);
  auto found = options.answers.find(target);
  static const std::string not_found = response("404 Not Found", R"({"error": "no such route"})");
  connection.write_all(found != options.answers.end() ? found->second : not_found);
}

SSL_CTX* tls_context(const std::string& cert, const std::string& key) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    die("cannot load the TLS certificate or key");
  }
  return context;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Needs two more arguments; with fewer, "--tls" falls through to the usage message.
    if (arg == "--tls" && i + 2 < argc) {
      options.tls = tls_context(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (arg == "--capture" && i + 1 < argc) {
      options.capture_dir = argv[++i];
    } else if (std::size_t eq = arg.find('='); eq != std::string_view::npos) {
      // Splits at the first "=", so a target cannot contain one, though a file path can. The file
      // is read now, and a repeated target replaces the earlier answer.
      options.answers[std::string(arg.substr(0, eq))] =
          response("200 OK", read_file(std::string(arg.substr(eq + 1))));
    } else {
      die("usage: bench_answer_server [--tls CERT KEY] [--capture DIR] TARGET=FILE...");
    }
  }
  return options;
}

int listen_on_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The port stays zero, so the system picks a free one; getsockname reads it back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 512) != 0) {
    die("cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("%u\n", ntohs(address.sin_port));
  // Output to a pipe is buffered and this process does not exit by itself, so without the flush a
  // waiting reader would not see the port. The socket is already listening by then.
  std::fflush(stdout);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  // Otherwise writing to a client that has gone would kill the whole server; ignored, the write
  // fails and write_all returns false.
  std::signal(SIGPIPE, SIG_IGN);
  const Options options = parse(argc, argv);
  int listener = listen_on_loopback();
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The detached thread may keep a reference to options because main never leaves this loop.
    // std::cref is needed since std::thread copies its arguments.
    std::thread(serve, fd, std::cref(options)).detach();
  }
}
