#include "support/fail.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/output.hpp"
#include "support/utf8_repair.hpp"

namespace {

/// Writes `text` to standard error as it stands; errors are ignored, as there is
/// nowhere left to report them.
void write_to_standard_error(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

[[noreturn]] void fail(std::string_view message) {
  flush_output();
  // Messages may quote bytes from the host or the command line; all output is UTF-8.
  std::string line = replace_invalid_utf8(message);
  line += '\n';
  write_to_standard_error(line);
  std::exit(1);
}
