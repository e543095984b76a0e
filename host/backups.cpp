/*
 * Keeps one backup record per file path in a folder, each record carrying the path it belongs to.
 * Both keep and find go through slot_of, which tries numbered names until a record's stored path
 * matches or a name has no file. keep then writes over that slot and find returns what was decoded
 * from it, so a second keep for the same path replaces the first.
 */
#include "backups.hpp"

#include <cstdint>
#include <cstdio>

#include "api_error.hpp"
#include "file_store.hpp"

namespace fs = std::filesystem;

namespace host {
namespace {

// A backup file is a header line "<path length> <existed>\n", the file's path, then its text.
struct Decoded {
  std::string path;
  Backup backup;
};

std::optional<Decoded> decode(const std::string& stored) {
  const std::size_t end = stored.find('\n');
  unsigned long long path_length = 0;
  int existed = 0;
  // The newline sits inside the text, so the subtraction cannot wrap. For "4 1\n/a/bhello", end is
  // 3 and 9 bytes follow: the path takes 4 of them and "hello" is left as the text.
  if (end == std::string::npos ||
      std::sscanf(stored.substr(0, end).c_str(), "%llu %d", &path_length, &existed) != 2 ||
      path_length > stored.size() - end - 1) {
    return std::nullopt;
  }
  Decoded decoded;
  decoded.path = stored.substr(end + 1, path_length);
  decoded.backup.existed = existed != 0;
  decoded.backup.text = stored.substr(end + 1 + path_length);
  return decoded;
}

std::string encode(const fs::path& file, const std::optional<std::string>& previous) {
  std::string stored = std::to_string(file.native().size()) + (previous ? " 1\n" : " 0\n");
  stored += file.native();
  if (previous) stored += *previous;
  return stored;
}

// The hash is part of the names on disk: with another function, existing backups would no longer
// be found.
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

BackupStore::BackupStore(fs::path folder) : folder_(std::move(folder)) {}

BackupStore::Slot BackupStore::slot_of(const fs::path& file) const {
  // Files are named by a hash of their path; a collision moves on to the next number.
  const std::string stem = hex(fnv1a(file.native()));
  // The search stops at the first unused number, so deleting a record in the middle of a chain
  // would hide those after it. A record that does not decode is passed over like another file's.
  for (unsigned n = 0;; ++n) {
    Slot slot{folder_ / (stem + "-" + std::to_string(n)), std::nullopt};
    const std::optional<std::string> stored = read_file_if_exists(slot.path, "a backup");
    if (!stored) return slot;
    std::optional<Decoded> decoded = decode(*stored);
    if (decoded && decoded->path == file.native()) {
      slot.backup = std::move(decoded->backup);
      return slot;
    }
  }
}

void BackupStore::keep(const fs::path& file, const std::optional<std::string>& previous) {
  write_private_file_atomically(slot_of(file).path, encode(file, previous), "a backup");
}

std::optional<Backup> BackupStore::find(const fs::path& file) const { return slot_of(file).backup; }

}  // namespace host
