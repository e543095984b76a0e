#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/api.hpp"
#include "support/read_whole.hpp"
#include "support/utf8.hpp"

namespace {

std::optional<std::string> home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

std::string_view trim_whitespace(std::string_view text) {
  constexpr std::string_view whitespace = " \t\n\r\v\f";
  std::size_t first = text.find_first_not_of(whitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

}  // namespace

DevKey load_dev_key() {
  DevKey result;
  std::optional<std::string> home = home_directory();
  if (!home) return result;
  std::string path = *home + "/.dulma/dev_key";
  ReadOutcome read = read_whole_file(path.c_str());
  if (!read.ok()) {
    if (read.error_number == ENOENT || read.error_number == ENOTDIR) return result;
    result.error = "cannot read the developer key file " + path + ": " + read.error;
    return result;
  }
  std::string_view key = trim_whitespace(read.bytes.view());
  if (!is_valid_utf8(key)) {
    result.error = "the developer key file " + path + " is not valid UTF-8 text";
    return result;
  }
  result.key = std::string(key);
  return result;
}
