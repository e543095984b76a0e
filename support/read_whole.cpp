#include "support/read_whole.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/file_access.hpp"

namespace {

constexpr std::size_t block_size = 1 << 20;
// One read asks for at most this much: Windows takes a 32-bit count.
constexpr std::size_t most_per_read = std::size_t{1} << 30;

ReadOutcome failure(int error) {
  ReadOutcome outcome;
  outcome.error = std::strerror(error);
  outcome.error_number = error;
  return outcome;
}

}  // namespace

ReadOutcome read_whole_descriptor(int fd) {
  ReadOutcome outcome;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure(errno);
  if (S_ISDIR(info.st_mode)) return failure(EISDIR);
  // A regular file tells its size: one allocation of the right size, no regrowth.
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    outcome.bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  const std::size_t expected = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  for (;;) {
    ssize_t got;
    if (outcome.bytes.size() < expected) {
      std::size_t room = std::min(expected - outcome.bytes.size(), most_per_read);
      got = ::read(fd, outcome.bytes.prepare(room), room);
      if (got > 0) outcome.bytes.commit(static_cast<std::size_t>(got));
    } else if (expected > 0 && outcome.bytes.size() == expected) {
      // Expect the end here; a file that grew meanwhile is read on in blocks.
      char probe[4096];
      got = ::read(fd, probe, sizeof probe);
      if (got > 0) outcome.bytes.append({probe, static_cast<std::size_t>(got)});
    } else {
      got = ::read(fd, outcome.bytes.prepare(block_size), block_size);
      if (got > 0) outcome.bytes.commit(static_cast<std::size_t>(got));
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    if (got == 0) break;
  }
  return outcome;
}

ReadOutcome read_whole_file(const std::string& path) {
  int fd = open_for_reading(path);
  if (fd < 0) return failure(errno);
  ReadOutcome outcome = read_whole_descriptor(fd);
  ::close(fd);
  return outcome;
}
