#include "support/name_services.hpp"

#include <nss.h>
#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace {

void use_builtin_sources() {
  // Set per database, these replace what nsswitch.conf says for it. Done on first use
  // only: most runs look nothing up.
  static std::once_flag done;
  std::call_once(done, [] {
    ::__nss_configure_lookup("passwd", "files");
    ::__nss_configure_lookup("hosts", "files dns");
  });
}

}  // namespace

std::optional<std::string> home_from_user_database() {
  use_builtin_sources();
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

int look_up_host(const std::string& host, addrinfo** found) {
  use_builtin_sources();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  return ::getaddrinfo(host.c_str(), nullptr, &hints, found);
}
