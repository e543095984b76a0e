#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/environment.hpp"
#include "support/name_services.hpp"

std::optional<std::string> home_folder() {
  // What "~" means to Windows programs: the profile folder, whatever a shell that runs the
  // tool sets HOME to (the README says why).
  std::optional<std::string> profile = environment_variable("USERPROFILE");
  if (profile && !profile->empty()) return profile;
  std::optional<std::string> drive = environment_variable("HOMEDRIVE");
  std::optional<std::string> path = environment_variable("HOMEPATH");
  if (drive && path && !path->empty()) return *drive + *path;
  return std::nullopt;
}

int look_up_host(const std::string& host, addrinfo** found) {
  // Asio has started Winsock by the time a name is looked up.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  return ::getaddrinfo(host.c_str(), nullptr, &hints, found);
}

void free_host_addresses(addrinfo* found) {
  if (found != nullptr) ::freeaddrinfo(found);
}

std::string look_up_error(int status) { return ::gai_strerrorA(status); }
