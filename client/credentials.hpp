#pragma once
#include <string>

/// The terminal's credentials from WHOAMI.md: where the host's API is and the bearer token
/// that opens it. Every call to the host takes them as one value.
struct Credentials {
  std::string base_url;
  std::string token;
};
