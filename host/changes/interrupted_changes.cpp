#include "host/changes/interrupted_changes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "host/files/file_store.hpp"
#include "host/files/home_walk.hpp"

namespace fs = std::filesystem;

namespace {

// A change's line is among the last few: the host stopped right after it.
constexpr std::size_t recent_lines = 256;

// What the name of `file` holds now; nothing when it holds nothing, or its folder is gone.
std::optional<FileId> now_at(const HostState& host, const fs::path& file) {
  UniqueFd folder;
  if (is_within(file, host.paths.home)) {
    folder =
        open_folder_beneath(host.paths.home_fd.get(), host.paths.home,
                            file.parent_path().lexically_relative(host.paths.home).native(), false)
            .fd;
  } else {
    folder = UniqueFd(::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  struct stat info {};
  if (!folder || ::fstatat(folder.get(), file.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return file_id(info);
}

// The new backup went in before the file changed: when the file did not, it goes again.
void take_back_backup(const HostState& host, const ChangeIntent& intent) {
  const int folder = host.backups.folder();
  struct stat info {};
  if (::fstatat(folder, intent.backup_slot.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      file_id(info) != intent.backup) {
    return;
  }
  if (intent.replaced_backup)
    ::renameat(folder, intent.replaced_backup->c_str(), folder, intent.backup_slot.c_str());
  else
    ::unlinkat(folder, intent.backup_slot.c_str(), 0);
  sync_folder(folder, "the backups");
}

}  // namespace

SettledChanges settle_interrupted_changes(HostState& host) {
  SettledChanges settled;
  for (const auto& [name, intent] : host.pending.left()) {
    if (intent) {
      const std::optional<FileId> now = now_at(host, intent->file);
      const bool took_effect = intent->after ? now == intent->after : now != intent->before;
      if (!took_effect) {
        take_back_backup(host, *intent);
        ++settled.taken_back;
      } else if (!host.changelog.holds_recent(intent->entry, recent_lines)) {
        host.changelog.record(intent->entry);
        ++settled.recorded;
      }
    }
    host.pending.remove(name);
  }
  return settled;
}

std::size_t remove_interrupted_writes(const HostState& host) {
  std::size_t removed = 0;
  walk_home(host.paths.home_fd.get(), {}, [&](const WalkedFile& file) {
    if (is_temporary_name(file.name) && ::unlinkat(file.folder, file.name.c_str(), 0) == 0)
      ++removed;
    return true;
  });
  return removed;
}
