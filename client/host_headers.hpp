#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The headers every request to the host carries: the terminal's bearer token and the
/// JSON content type. The list views this object, which must outlive the request.
class HostHeaders {
 public:
  explicit HostHeaders(std::string_view token) : authorization_("Bearer " + std::string(token)) {}
  HostHeaders(const HostHeaders&) = delete;
  HostHeaders& operator=(const HostHeaders&) = delete;

  std::vector<std::pair<std::string_view, std::string_view>> list() const {
    return {{"Authorization", authorization_}, {"Content-Type", "application/json"}};
  }

 private:
  std::string authorization_;
};
