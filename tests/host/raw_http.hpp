#pragma once
// A minimal HTTP/1.1 client over a loopback socket, so tests can send exactly the bytes
// they mean, including malformed ones.

#include <string>
#include <utility>
#include <vector>

namespace host_test {

struct HttpAnswer {
  int status = 0;    // 0 when no status line came back
  std::string head;  // status line and headers
  std::string body;
};

/// Sends `request` as it stands to 127.0.0.1:`port` and reads the answer until the host closes.
HttpAnswer send_raw(int port, const std::string& request);

/// A complete request with Host, Content-Length and "Connection: close" added.
std::string http_request(const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& body);

}  // namespace host_test
