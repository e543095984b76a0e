#pragma once
// The listening side of dulma-host: the loopback socket, a cap on open connections, the
// stop signals, and the threads that do the file work.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "host/serve/api_routes.hpp"

/// Connections open at once. At the cap, the one that has waited longest for a request
/// header is closed for each new one; when all have a request in hand, new ones wait in the
/// listen queue.
constexpr std::size_t max_connections = 256;

class HostServer {
 public:
  /// From here on SIGINT and SIGTERM end serve() instead of the process.
  HostServer(HostState& state, Identity identity, const std::string& token);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  /// Binds 127.0.0.1:`port` (0: any free port) and returns the port; throws on failure.
  int bind(int port);
  /// Serves until SIGINT or SIGTERM; the open connections are dropped.
  void serve();
  /// After serve(): see FileWorkers::finish. False when a reading operation still runs after
  /// `grace`; the server must then not be destroyed (end the process without it).
  bool finish_file_work(std::chrono::milliseconds grace);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
