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

// Asio has started Winsock by the time a name is looked up: nothing is left to ready.
void prepare_host_look_up() {}
