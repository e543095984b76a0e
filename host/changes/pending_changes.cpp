/*
 * Keeps each change's intent as a small JSON file in the folder behind folder_, so that it
 * outlives the process. A caller gets a Written from write() before it touches any file and holds
 * it while the change runs; its destructor removes the note unless the note was kept. After a
 * restart, left() parses what remains and remove() deletes each note once it is settled. The set
 * of waiting files, shared under a mutex, lives in memory only.
 */
#include "host/changes/pending_changes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <cerrno>

#include "host/base/api_error.hpp"
#include "host/base/json_io.hpp"
#include "host/base/secure_random.hpp"
#include "host/files/file_store.hpp"

namespace {

constexpr const char* shown = "a note of a change in progress";
constexpr std::string_view name_prefix = "change-";

// An absent id writes no members at all, which from_json reads back as nothing. Device and inode
// numbers pass through a signed 64-bit value, and the cast back restores their bits, even for an
// inode above the signed range.
void write_id(JsonAnswer& json, const char* name, const std::optional<FileId>& id) {
  if (!id) return;
  json.number(std::string(name) + "_dev", static_cast<std::int64_t>(id->dev));
  json.number(std::string(name) + "_ino", static_cast<std::int64_t>(id->ino));
}

std::string to_json(const ChangeIntent& intent) {
  JsonAnswer json;
  write_entry_members(json, intent.entry);
  // Paths are stored as the bytes they are; the intent is read back without a UTF-8 check.
  json.string("path", intent.file.native());
  write_id(json, "before", intent.before);
  write_id(json, "after", intent.after);
  json.string("backup_slot", intent.backup_slot);
  write_id(json, "backup", intent.backup);
  if (intent.replaced_backup) json.string("replaced_backup", *intent.replaced_backup);
  return json.finish();
}

// Without a path, a backup slot and a backup id the intent cannot be settled, so it is refused
// whole. Missing entry members become empty strings, and a missing before, after or
// replaced_backup stays nothing, since each is a valid state.
std::optional<ChangeIntent> from_json(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (document.HasParseError() || !document.IsObject()) return std::nullopt;
  auto string = [&](const char* name) -> std::optional<std::string> {
    const auto member = document.FindMember(name);
    if (member == document.MemberEnd() || !member->value.IsString()) return std::nullopt;
    return std::string(member->value.GetString(), member->value.GetStringLength());
  };
  auto id = [&](const std::string& name) -> std::optional<FileId> {
    const auto dev = document.FindMember((name + "_dev").c_str());
    const auto ino = document.FindMember((name + "_ino").c_str());
    if (dev == document.MemberEnd() || ino == document.MemberEnd() || !dev->value.IsInt64() ||
        !ino->value.IsInt64()) {
      return std::nullopt;
    }
    return FileId{static_cast<dev_t>(dev->value.GetInt64()),
                  static_cast<ino_t>(ino->value.GetInt64())};
  };
  const std::optional<std::string> path = string("path"), slot = string("backup_slot");
  const std::optional<FileId> backup = id("backup");
  if (!path || !slot || !backup) return std::nullopt;
  return ChangeIntent{{string("ts").value_or(""), string("op").value_or(""),
                       string("file").value_or(""), string("source").value_or("")},
                      *path,
                      id("before"),
                      id("after"),
                      *slot,
                      *backup,
                      string("replaced_backup")};
}

}  // namespace

// An empty name means the note was kept or moved to another Written, so one object at most unlinks
// it. folder_ is borrowed and must still be open here.
PendingChanges::Written::~Written() {
  if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
}

PendingChanges::Written PendingChanges::write(const ChangeIntent& intent) {
  const std::string name = std::string(name_prefix) + random_hex(8);
  const UniqueFd fd(::openat(folder_.get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) throw_state_error(errno, "write", shown);
  Written written(folder_.get(), name);  // from here on removed again should a step fail
  write_all(fd.get(), to_json(intent), shown);
  // The content is synced first, then the folder that holds its name; a return therefore means a
  // power cut can lose neither.
  if (::fsync(fd.get()) != 0) throw_state_error(errno, "write", shown);
  sync_folder(folder_.get(), shown);
  return written;
}

std::vector<std::pair<std::string, std::optional<ChangeIntent>>> PendingChanges::left() const {
  std::vector<std::pair<std::string, std::optional<ChangeIntent>>> found;
  // Opening "." anew gives the listing its own read position, so repeated calls start from the
  // first entry. fdopendir takes the descriptor over, and closedir closes it.
  const int fd = ::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
  if (listing == nullptr) {
    if (fd >= 0) ::close(fd);
    throw_state_error(errno, "list", "the changes in progress");
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::optional<FileText> stored = read_regular_file(folder_.get(), name, shown, 1 << 20);
    // Unreadable notes are still reported by name, so the caller can remove them.
    found.emplace_back(name, stored ? from_json(stored->text) : std::nullopt);
  }
  ::closedir(listing);
  return found;
}

// A note already gone counts as removed, so a repeated call does no harm.
void PendingChanges::remove(const std::string& name) {
  if (::unlinkat(folder_.get(), name.c_str(), 0) != 0 && errno != ENOENT)
    throw_state_error(errno, "remove", shown);
  sync_folder(folder_.get(), shown);
}

void PendingChanges::leave_for_next_start(Written& intent, const std::string& file) {
  // Keeping comes first: the note stays on disk even if the insertion below throws.
  intent.keep();
  const std::lock_guard lock(waiting_mutex_);
  waiting_.insert(file);
}

bool PendingChanges::waits_for_next_start(const std::string& file) const {
  const std::lock_guard lock(waiting_mutex_);
  return waiting_.count(file) != 0;
}
