#include "support/output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/fail.hpp"
#include "support/output_error.hpp"

namespace {

constexpr std::size_t buffer_capacity = 64 * 1024;
char buffer[buffer_capacity];
std::size_t buffered = 0;

[[noreturn]] void output_failed(int error) {
  buffered = 0;  // fail() flushes; there is nothing left that could be written
  fail("Error: cannot write to standard output: " + output_error_text(error));
}

void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    // Windows takes a 32-bit count.
    ssize_t written = ::write(STDOUT_FILENO, data, std::min(size, std::size_t{1} << 30));
    if (written < 0) {
      if (errno == EINTR) continue;
      output_failed(errno);
    }
    if (written == 0) output_failed(EIO);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void flush_output() {
  if (buffered == 0) return;
  std::size_t size = buffered;
  buffered = 0;
  write_all(buffer, size);
}

void print(std::string_view text) {
  if (text.empty()) return;
  if (text.size() > buffer_capacity - buffered) {
    flush_output();
    // Big pieces (a whole file's text) go out directly rather than through the buffer.
    if (text.size() >= buffer_capacity) {
      write_all(text.data(), text.size());
      return;
    }
  }
  std::memcpy(buffer + buffered, text.data(), text.size());
  buffered += text.size();
}

void print_line(std::string_view text) {
  print(text);
  print("\n");
}
