#include <nss.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "support/name_services.hpp"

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

std::optional<std::string> home_from_user_database() {
  use_builtin_sources();
  // An entry can be longer than any first guess: the C library says so with ERANGE.
  constexpr std::size_t most = std::size_t{64} << 20;
  for (std::size_t size = 16384; size <= most; size *= 4) {
    std::vector<char> scratch(size);
    passwd entry{};
    passwd* found = nullptr;
    int error = ::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found);
    if (error == ERANGE) continue;
    if (error == 0 && found != nullptr && found->pw_dir != nullptr) {
      return std::string(found->pw_dir);
    }
    break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
  return home_from_user_database();
}

void prepare_host_look_up() { use_builtin_sources(); }
