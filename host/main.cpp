// dulma-host: serves the DULMA file API for one folder on loopback.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "host/base/secure_random.hpp"
#include "host/changes/interrupted_changes.hpp"
#include "host/files/whoami_file.hpp"
#include "host/operations/operations.hpp"
#include "host/options.hpp"
#include "host/serve/server.hpp"

namespace fs = std::filesystem;

namespace {

// How long a stop waits for reading work in progress; changes are always waited for.
constexpr std::chrono::milliseconds stop_grace{500};

std::string read_dev_key(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf()))
    throw std::runtime_error("cannot read the developer key file " + file);
  std::string key = text.str();
  // A byte-order mark, as Windows editors save one, is not part of the key.
  if (key.starts_with("\xEF\xBB\xBF")) key.erase(0, 3);
  const char* blanks = " \t\r\n\v\f";
  const std::size_t begin = key.find_first_not_of(blanks);
  if (begin == std::string::npos) return {};
  return key.substr(begin, key.find_last_not_of(blanks) + 1 - begin);
}

int serve(const HostOptions& options) {
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the host

  fs::create_directories(options.home);
  const fs::path home = fs::canonical(options.home);
  if (!fs::is_directory(home)) throw std::runtime_error(options.home + " is not a folder");
  const std::string dev_key = options.dev_key_file ? read_dev_key(*options.dev_key_file) : "";
  if (options.dev_key_file && dev_key.empty()) {
    std::cerr
        << "dulma-host: the developer key file is empty; paths outside the home stay refused\n";
  }
  HostState state(home, dev_key, options.read_only, options.max_body);
  state.paths.home_spellings = spellings_of_home(options.home, home);
  const SettledChanges settled = settle_interrupted_changes(state);
  if (settled.recorded + settled.taken_back > 0) {
    std::cerr << "dulma-host: of the changes a stopped host left in progress, " << settled.recorded
              << " had taken effect and are now in the changelog; " << settled.taken_back
              << " had not and were taken back\n";
  }
  if (const std::size_t removed = remove_interrupted_writes(state)) {
    std::cerr << "dulma-host: removed " << removed
              << " temporary files that interrupted changes left behind\n";
  }

  const std::string token = random_hex(32);
  HostServer server(state, Identity{options.terminal_id, options.name}, token);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.bind(options.port));
  write_whoami_file(state.paths.home_fd.get(), url, token);
  std::cout << url << '\n' << std::flush;
  std::cerr << "dulma-host: serving " << home.native() << " at " << url
            << " (credentials in WHOAMI.md there); stop with Ctrl-C\n";

  server.serve();
  if (!server.finish_file_work(stop_grace)) {
    // Only reading work is left (a long search): nothing is lost by not waiting for it.
    std::cerr << "dulma-host: stopped with a search or read still running\n";
    std::_Exit(0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  try {
    options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "dulma-host: " << error.what() << "\n" << usage_text();
    return 1;
  }
  if (options.help) {
    std::cout << usage_text();
    return 0;
  }
  try {
    return serve(options);
  } catch (const std::exception& error) {
    std::cerr << "dulma-host: " << error.what() << "\n";
    return 1;
  }
}
