#pragma once
// A network namespace of the test's own, holding only a loopback interface: a name server
// on 127.0.0.1:53 that answers late, and a listener that never takes a connection. A child
// joins it through the wrapper words, so nothing it tries can leave the machine.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class PrivateNetwork {
 public:
  /// Every name is 127.0.0.1 (and has no IPv6 address), answered `answer_delay` after the
  /// question. Throws when the machine cannot make a namespace (needs root).
  explicit PrivateNetwork(std::chrono::milliseconds answer_delay);
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  /// The port of 127.0.0.1 where connection attempts wait for ever.
  int silent_port() const;
  /// Words that run a program inside the namespace: {"nsenter", "--net=..."}.
  std::vector<std::string> wrapper() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Why a PrivateNetwork cannot be made here, or an empty text when it can.
std::string private_network_unavailable();

}  // namespace test_support
