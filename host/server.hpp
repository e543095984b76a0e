#pragma once
// The HTTP side: routes, bearer authentication and error answers. File operations run on
// the server's threads at once; the file layer does its own locking.

#include <cstddef>
#include <memory>
#include <string>

#include "operations.hpp"

namespace host {

struct Identity {
  std::string terminal_id;
  std::string name;
};

class HostServer {
 public:
  HostServer(HostState& state, Identity identity, std::string token, std::size_t max_body);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  /// Binds 127.0.0.1:`port` (0: any free port) and returns the port; throws on failure.
  int bind(int port);
  /// Serves until stop(); false when serving failed.
  bool serve();
  /// Safe to call from another thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
