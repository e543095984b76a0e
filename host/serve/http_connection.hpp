#pragma once
// One client connection: one request at a time, each step under a deadline of its own, the
// body read only after the header has been accepted, the file work done by the workers.

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiRoutes;
class FileWorkers;

/// How long the header may take to arrive whole (from the connection or the previous
/// answer), and each of the body and the answer.
constexpr std::chrono::seconds step_deadline{10};

/// A connection as the server sees it: at the cap on connections, the one that has waited
/// longest for a request header makes room for a new one.
class ServedConnection {
 public:
  virtual ~ServedConnection() = default;
  /// Since when it has waited for a request header; nothing while it has a request in hand.
  virtual std::optional<std::chrono::steady_clock::time_point> waiting_since() const = 0;
  /// Closes it now, as a missed deadline would.
  virtual void drop() = 0;
};

/// Serves the requests on `socket` until the client leaves, a deadline passes, an answer
/// ends the connection or it is dropped; then calls `closed`, once. Runs on the thread of
/// the socket's io_context.
std::shared_ptr<ServedConnection> serve_connection(boost::asio::ip::tcp::socket socket,
                                                   ApiRoutes& routes, FileWorkers& workers,
                                                   std::function<void()> closed);
