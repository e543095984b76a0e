// dulma-host: serves the DULMA file API for one folder on loopback.

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "operations.hpp"
#include "options.hpp"
#include "secure_random.hpp"
#include "server.hpp"
#include "whoami_file.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_dev_key(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf()))
    throw std::runtime_error("cannot read the developer key file " + file);
  const std::string key = text.str();
  const char* blanks = " \t\r\n\v\f";
  const std::size_t begin = key.find_first_not_of(blanks);
  if (begin == std::string::npos) return {};
  return key.substr(begin, key.find_last_not_of(blanks) + 1 - begin);
}

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

int serve(const host::HostOptions& options) {
  // Every thread blocks the stop signals; one thread waits for them and stops the server.
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the host

  fs::create_directories(options.home);
  const fs::path home = fs::canonical(options.home);
  if (!fs::is_directory(home)) throw std::runtime_error(options.home + " is not a folder");
  const std::string dev_key = options.dev_key_file ? read_dev_key(*options.dev_key_file) : "";
  if (options.dev_key_file && dev_key.empty()) {
    std::cerr
        << "dulma-host: the developer key file is empty; paths outside the home stay refused\n";
  }
  host::HostState state(home, dev_key, options.read_only, options.max_body);
  if (const std::size_t removed = host::remove_interrupted_writes(state)) {
    std::cerr << "dulma-host: removed " << removed
              << " temporary files that interrupted changes left behind\n";
  }

  const std::string token = host::random_hex(32);
  host::HostServer server(state, host::Identity{options.terminal_id, options.name}, token,
                          options.max_body);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.bind(options.port));
  host::write_whoami_file(state.paths.home_fd.get(), url, token);
  std::cout << url << '\n' << std::flush;
  std::cerr << "dulma-host: serving " << home.native() << " at " << url
            << " (credentials in WHOAMI.md there); stop with Ctrl-C\n";

  std::atomic<bool> signalled = false;
  std::atomic<bool> finished = false;
  std::thread waiter([&] {
    int received = 0;
    sigwait(&signals, &received);
    signalled = true;
    // A signal that lands before the server loop runs would be lost by a single stop().
    while (!finished) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const bool served = server.serve();
  finished = true;
  if (!signalled) kill(getpid(), SIGTERM);  // releases the waiter
  waiter.join();
  if (!served && !signalled) {
    std::cerr << "dulma-host: the server stopped unexpectedly\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::HostOptions options;
  try {
    options = host::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::cerr << "dulma-host: " << error.what() << "\n" << host::usage_text();
    return 1;
  }
  if (options.help) {
    std::cout << host::usage_text();
    return 0;
  }
  try {
    return serve(options);
  } catch (const std::exception& error) {
    std::cerr << "dulma-host: " << error.what() << "\n";
    return 1;
  }
}
