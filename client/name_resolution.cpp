#include "client/name_resolution.hpp"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "client/http_types.hpp"
#include "support/name_services.hpp"

namespace {

namespace ip = boost::asio::ip;
using tcp = ip::tcp;

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

/// Looks the name up on a thread of its own, so that a slow name server cannot hold the
/// run past its deadline: then the look-up is abandoned, not awaited.
std::variant<Endpoints, std::string> look_up(const std::string& host, unsigned short port,
                                             const ConnectDeadline& deadline) {
  struct Lookup {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    int status = 0;
    Endpoints endpoints;
  };
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host, port] {
    prepare_host_look_up();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    Endpoints endpoints;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      tcp::endpoint endpoint;
      std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
      endpoint.port(port);
      endpoints.push_back(endpoint);
    }
    if (found != nullptr) ::freeaddrinfo(found);
    std::lock_guard lock(lookup->mutex);
    lookup->status = status;
    lookup->endpoints = std::move(endpoints);
    lookup->done = true;
    lookup->done_signal.notify_all();
  }).detach();

  std::unique_lock lock(lookup->mutex);
  if (!lookup->done_signal.wait_until(lock, deadline.at, [&] { return lookup->done; })) {
    return "timed out after " + seconds_text(deadline.span) + " looking up " + host;
  }
  if (lookup->status != 0) {
    return "cannot resolve host " + host + ": " + ::gai_strerror(lookup->status);
  }
  if (lookup->endpoints.empty()) return "cannot resolve host " + host + ": no address";
  return std::move(lookup->endpoints);
}

/// Whether `host` is "localhost" or a name under it, which always means this machine.
bool is_localhost_name(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);  // the root's dot
  constexpr std::string_view name = "localhost";
  if (host.size() == name.size()) return ends_with_ignoring_case(host, name);
  return host.size() > name.size() + 1 && ends_with_ignoring_case(host, ".localhost");
}

}  // namespace

std::variant<Endpoints, std::string> resolve_host(const std::string& host, unsigned short port,
                                                  const ConnectDeadline& deadline) {
  boost::system::error_code not_literal;
  ip::address literal = ip::make_address(host, not_literal);
  if (!not_literal) return Endpoints{tcp::endpoint(literal, port)};
  // Such names mean this machine wherever the tool runs, also in a root without
  // /etc/hosts. IPv4 first: that is where a local host listens most often.
  if (is_localhost_name(host)) {
    return Endpoints{tcp::endpoint(ip::address_v4::loopback(), port),
                     tcp::endpoint(ip::address_v6::loopback(), port)};
  }
  return look_up(host, port, deadline);
}
