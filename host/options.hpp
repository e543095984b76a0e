#pragma once
// The command line of dulma-host.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct HostOptions {
  std::string home;
  int port = 0;
  std::string name = "dulma-host";
  std::string terminal_id = "local";
  std::optional<std::string> dev_key_file;
  bool read_only = false;
  std::size_t max_body = std::size_t{64} << 20;
  bool help = false;
};

/// Parses the arguments after the program name; throws std::invalid_argument with a message.
HostOptions parse_options(const std::vector<std::string>& args);

/// The --help text.
const char* usage_text();
