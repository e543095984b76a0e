/*
 * Turns a table row into one run of the tool against a loopback server and compares the output,
 * the status and the recorded request. check sets up the server and options and calls run_at,
 * which supplies the connection details; the other helpers provide replies, escaped text and a
 * port that refuses connections.
 */
#include "tests/behaviour/tool_case.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

namespace behaviour {

test_support::RunResult run_at(const std::string& base_url, test_support::RunOptions options) {
  // A whoami set by the caller wins, and base_url then has no effect.
  if (!options.whoami) options.whoami = test_support::whoami_text(base_url, token);
  return test_support::run_tool(options);
}

RefusingPort::RefusingPort() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 from the zeroed address, so the kernel picks a free one and getsockname
  // reads it back.
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot bind a loopback port";
  }
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::close(socket_); }

std::string RefusingPort::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

Reply answer(std::string_view json) { return test_support::json_reply(json); }

std::string newlines_escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void check(const ToolCase& row) {
  if (!row.not_on_windows.empty() && test_support::tool_is_for_windows()) {
    std::cout << "[ SKIPPED  ] row \"" << row.name << "\": " << row.not_on_windows << "\n";
    return;
  }
  SCOPED_TRACE(row.name);
  test_support::TestServer server;
  server.reply(row.reply);
  test_support::RunOptions options;
  options.args = row.args;
  options.stdin_data = row.stdin_data;
  options.stdin_from_file = row.stdin_from_file;
  options.dev_key = row.dev_key_file;
  options.files = row.files;
  test_support::RunResult result = run_at(server.base_url(), options);

  EXPECT_EQ(result.out, row.out);
  EXPECT_EQ(result.err, row.err);
  EXPECT_EQ(result.status, row.status);
  if (row.no_request) {
    // Counting connections is stricter than counting requests: one opened and dropped without data
    // also fails the row.
    EXPECT_EQ(server.connections(), 0u);
    return;
  }
  auto requests = server.requests();
  // A failed ASSERT leaves only check, so the caller's loop goes on with the next row.
  ASSERT_EQ(requests.size(), 1u);
  if (row.target) {
    EXPECT_EQ(requests[0].target, *row.target);
  }
  if (row.body) {
    EXPECT_EQ(requests[0].body, *row.body);
  }
}

}  // namespace behaviour
