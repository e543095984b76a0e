/*
 * Starts the server binary as a child and collects what a client needs to reach it: URL, port and
 * token. The constructor launches the child from its initialiser list, then blocks until the first
 * line of output arrives. Only after that line does it read the token from WHOAMI.md in the home.
 * A host that prints no line in time becomes an exception carrying its standard error.
 */
#include "tests/host/host_process.hpp"

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace host_test {
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The newline before the key keeps it from matching the tail of a longer one, and means that a key
// on the very first line is not found. In "#\nK=ab\n", `K` matches at 1, so the value starts at 1
// + 1 + 2 = 4 and is "ab".
std::string value_of(const std::string& text, const std::string& key) {
  const std::size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  const std::size_t begin = at + key.size() + 2;
  return text.substr(begin, text.find('\n', begin) - begin);
}

test_support::ChildCommand host_command(const std::filesystem::path& home,
                                        const std::vector<std::string>& extra_args,
                                        const std::filesystem::path& stderr_file,
                                        const std::filesystem::path& directory) {
  test_support::ChildCommand command;
  command.program = host_binary();
  command.argv = {host_binary(), "--home", home.native()};
  command.argv.insert(command.argv.end(), extra_args.begin(), extra_args.end());
  command.env = test_support::current_environment();
  command.stderr_path = stderr_file.native();
  if (!directory.empty()) {
    command.directory = directory.native();
    // The inherited PWD names the test's own folder, so it is dropped before the new one is added.
    std::erase_if(command.env,
                  [](const std::string& entry) { return entry.rfind("PWD=", 0) == 0; });
    command.env.push_back("PWD=" + directory.native());
  }
  return command;
}

}  // namespace

std::string host_binary() { return DULMA_HOST_BINARY; }

HostProcess::HostProcess(const std::filesystem::path& home,
                         const std::vector<std::string>& extra_args,
                         const std::filesystem::path& stderr_file,
                         const std::filesystem::path& directory)
    : child_(host_command(home, extra_args, stderr_file, directory)) {
  const auto began = std::chrono::steady_clock::now();
  const std::optional<std::string> url = child_.first_line(std::chrono::seconds(120));
  start_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (!url)
    throw std::runtime_error("dulma-host printed no URL line; stderr: " + read_text(stderr_file));
  url_ = *url;
  // The last colon is the one before the port; the first belongs to the scheme.
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
  // An absolute `home` replaces `directory` when the paths are joined; a relative one is taken
  // from it.
  token_ = value_of(read_text(directory / home / "WHOAMI.md"), "DULMA_API_TOKEN");
}

}  // namespace host_test
