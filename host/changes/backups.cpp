/*
 * Finds, reads and writes backup records in a folder held open as a descriptor. slot_of walks the
 * numbered names for a path's hash, reading just the header and path of each record, and reports
 * either the matching record or the first unused name. find then loads the whole matching record
 * and strips everything before the text, while write produces the same layout into a temporary
 * file that the caller supplies.
 */
#include "host/changes/backups.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "host/base/api_error.hpp"

namespace {

// A backup file is a header line "<path length> <existed>\n", the file's path, then its text.
struct Header {
  std::size_t length = 0;  // of the header line, newline included
  std::size_t path_length = 0;
  bool existed = false;
};

std::optional<Header> parse_header(std::string_view stored) {
  const std::size_t end = stored.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  unsigned long long path_length = 0;
  int existed = 0;
  if (std::sscanf(std::string(stored.substr(0, end)).c_str(), "%llu %d", &path_length, &existed) !=
      2) {
    return std::nullopt;
  }
  return Header{end + 1, static_cast<std::size_t>(path_length), existed != 0};
}

// The path a backup file belongs to, read without reading its text.
std::optional<std::string> stored_path(int fd) {
  // Ample for a header line: a 64-bit length has at most 20 digits, followed by a space, the flag
  // and the newline.
  char start[48];
  const ssize_t got = ::pread(fd, start, sizeof start, 0);
  if (got <= 0) return std::nullopt;
  const std::optional<Header> header =
      parse_header(std::string_view(start, static_cast<std::size_t>(got)));
  // The length comes from the file, so it is capped at 65536 before a string of that size is
  // allocated.
  if (!header || header->path_length > 1 << 16) return std::nullopt;
  std::string path(header->path_length, '\0');
  // A short read means the record ends inside its path, so it belongs to no file.
  if (::pread(fd, path.data(), path.size(), static_cast<off_t>(header->length)) !=
      static_cast<ssize_t>(path.size())) {
    return std::nullopt;
  }
  return path;
}

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

}  // namespace

// Also the stem of the slot names, so files whose hashes collide share a lock name as well as a
// chain of slots.
std::string BackupStore::lock_name(const std::string& file) const { return hex(fnv1a(file)); }

BackupStore::Slot BackupStore::slot_of(const std::string& file) const {
  // Files are named by a hash of their path; a collision moves on to the next number.
  const std::string stem = lock_name(file);
  for (unsigned n = 0;; ++n) {
    Slot slot{stem + "-" + std::to_string(n)};
    const UniqueFd fd(
        ::openat(folder_.get(), slot.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Only a missing file marks a free slot. Other errors are thrown, including the ELOOP that
    // O_NOFOLLOW gives for a symbolic link, since taking them for a free slot would hide an
    // existing backup.
    if (!fd) {
      if (errno == ENOENT) return slot;
      throw_state_error(errno, "read", "a backup");
    }
    // An unreadable header gives no path, which equals no file name, so the search moves on.
    if (stored_path(fd.get()) == file) {
      slot.taken = true;
      return slot;
    }
  }
}

std::optional<Backup> BackupStore::find(const std::string& file) const {
  const Slot slot = slot_of(file);
  if (!slot.taken) return std::nullopt;
  std::optional<FileText> stored = read_regular_file(folder_.get(), slot.name, "a backup");
  // The record is opened a second time here and may have gone since slot_of saw it.
  if (!stored) return std::nullopt;
  const std::optional<Header> header = parse_header(stored->text);
  if (!header || header->length + header->path_length > stored->text.size()) return std::nullopt;
  // For "4 0\n/a/b" the header and path are 4 bytes each; erasing 8 leaves an empty text, with
  // existed false.
  stored->text.erase(0, header->length + header->path_length);
  return Backup{header->existed, std::move(stored->text)};
}

void BackupStore::write(TemporaryFile& out, const std::string& file,
                        const std::optional<std::string_view>& previous) const {
  // The length must be the byte count of the path written next, as readers find the start of the
  // text by it. Writing in pieces avoids joining a large text into one string first.
  out.write(std::to_string(file.size()) + (previous ? " 1\n" : " 0\n"));
  out.write(file);
  if (previous) out.write(*previous);
  out.finish();
}
