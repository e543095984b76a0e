#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>
#include <variant>
#include <vector>

using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

/// When a connection attempt ends, look-up included, and how long it was given in all.
struct ConnectDeadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::seconds span;
};

/// The addresses to try for `host`, in order, or why there are none. IP literals and
/// localhost names are answered without a look-up; other names are looked up on a thread
/// of their own, abandoned at the deadline.
std::variant<Endpoints, std::string> resolve_host(const std::string& host, unsigned short port,
                                                  const ConnectDeadline& deadline);
