#include "host/changes/file_change.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>

#include "host/base/api_error.hpp"
#include "host/files/name_swaps.hpp"

namespace {

// A new text under the old name would drop what the name stood for: a program's privileges
// (setuid, setgid, capabilities), the other names of the same file, or its owner's wish that
// it stay as it is.
void refuse_what_cannot_be_replaced(const FileText& file, const std::string& shown) {
  const struct stat& info = file.info;
  if ((info.st_mode & (S_ISUID | S_ISGID)) != 0) {
    throw ApiError(403, "Refused: " + shown +
                            " has the setuid or setgid bit; the host does not change such files");
  }
  if (::fgetxattr(file.fd.get(), "security.capability", nullptr, 0) >= 0) {
    throw ApiError(
        403, "Refused: " + shown + " has file capabilities; the host does not change such files");
  }
  if (info.st_nlink > 1) {
    throw ApiError(403, "Refused: " + shown + " has " + std::to_string(info.st_nlink) +
                            " hard links; a new text would part it from the others");
  }
  if ((info.st_mode & 0222) == 0)
    throw ApiError(403, "Refused: " + shown + " is read-only (no write permission bit)");
}

// Another program may have replaced the file (an editor saving by rename) or written to it
// since it was read. The backup holds the text that was read, so only the very file that was
// read, of the size read and last written when it was read, may be replaced. Its change time
// is no help: the rename that just put it aside has set it.
bool is_as_read(const FileText& read, int folder, const std::string& name,
                const std::string& shown) {
  struct stat now {};
  if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    throw_system_error(errno, "write", shown);
  }
  return file_id(now) == file_id(read.info) &&
         static_cast<std::size_t>(now.st_size) == read.text.size() &&
         now.st_mtim.tv_sec == read.info.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == read.info.st_mtim.tv_nsec;
}

// The answer to a change that failed and could not be taken back: what the file holds now.
ApiError neither_done_nor_undone(const std::string& shown, const std::exception& failure,
                                 bool file_changed, bool removed) {
  const auto* error = dynamic_cast<const ApiError*>(&failure);
  const std::string cause =
      error && error->status == 409 ? "another program changed it meanwhile" : failure.what();
  const std::string now =
      file_changed
          ? shown + (removed ? " is removed" : " holds the new text") +
                ", and dulma-host records the change when it next starts"
          : shown + " is as it was, and dulma-host puts its backup back when it next starts";
  return ApiError(
      500, "Cannot complete the change of " + shown + " (" + cause + "), nor take it back: " + now);
}

}  // namespace

FileChange::FileChange(HostState& host, Target target, std::string requested)
    : host_(host),
      target_(std::move(target)),
      changelog_name_(::changelog_name(host.paths, target_.resolved)),
      requested_(std::move(requested)),
      lock_(host.locks.lock(host.backups.lock_name(real_path()))),
      current_(read_regular_file(target_.folder.get(), target_.name, requested_)) {
  if (host.pending.waits_for_next_start(real_path())) {
    throw ApiError(500, "A change of " + requested_ +
                            " could neither be completed nor taken back; dulma-host settles it "
                            "when it next starts, and changes " +
                            requested_ + " only after that");
  }
  if (current_) refuse_what_cannot_be_replaced(*current_, requested_);
}

void FileChange::commit(const std::optional<std::string_view>& text, const char* op,
                        const Caller& caller) {
  const ChangeEntry entry{utc_timestamp_now(), op, changelog_name_, caller.source};
  if (current_ && text && *text == current_->text) {
    // Nothing to replace: the backup, the only way back, stays as it is.
    host_.changelog.record(entry);
    return;
  }

  // First everything that takes space, each file synced; nothing has a real name yet.
  const int folder = target_.folder.get();
  const std::string backup_shown = "the backup of " + requested_;
  const BackupStore::Slot slot = host_.backups.slot_of(real_path());
  TemporaryFile backup(host_.backups.folder(), backup_shown, 0600);
  host_.backups.write(backup, real_path(),
                      current_ ? std::optional<std::string_view>(current_->text) : std::nullopt);
  std::optional<TemporaryFile> replacement;
  std::optional<TemporaryName> aside;
  if (text) {
    // Private until it has the replaced file's owner and mode: no one else may open it
    // early and read the text as it arrives.
    replacement.emplace(folder, requested_, current_ ? 0600 : 0666);
    if (current_) replacement->take_attributes_of(*current_);
    replacement->write(*text);
    replacement->finish();
  } else if (current_) {
    aside.emplace(folder, temporary_name());
  }

  // Written down before any name changes: a host stopped from here on learns at its next
  // start whether the change took effect. The note goes when this function returns.
  PendingChanges::Written intent = host_.pending.write(
      {entry, target_.resolved,
       current_ ? std::optional<FileId>(file_id(current_->info)) : std::nullopt,
       replacement ? std::optional<FileId>(replacement->id()) : std::nullopt, slot.name,
       backup.id(), slot.taken ? std::optional<std::string>(backup.name()) : std::nullopt});

  // Then the names, each step taken back should a later one fail; the replaced files wait
  // under the temporary names, which go when this function returns.
  NameSwaps swaps;
  const StillAsRead still_as_read = [this](int in, const std::string& name) {
    return is_as_read(*current_, in, name, requested_);
  };
  std::size_t steps_before_the_file = 0;
  try {
    swaps.put(host_.backups.folder(), backup.name(), slot.name, slot.taken, backup_shown);
    steps_before_the_file = swaps.steps();
    if (replacement) {
      swaps.put(folder, replacement->name(), target_.name, current_.has_value(), requested_,
                still_as_read);
    } else if (aside) {
      swaps.move_aside(folder, target_.name, aside->name(), requested_, still_as_read);
    }
    sync_folder(host_.backups.folder(), backup_shown);
    sync_folder(folder, requested_);
    host_.changelog.record(entry);
  } catch (const std::exception& failure) {
    const std::size_t left = swaps.take_back();
    if (left == 0) throw;
    // Neither complete nor taken back: everything stays as a host stopped at this point would
    // have left it, the texts under the temporary names included, for the next start.
    backup.keep();
    if (replacement) replacement->keep();
    if (aside) aside->keep();
    target_.made.keep();
    host_.pending.leave_for_next_start(intent, real_path());
    throw neither_done_nor_undone(requested_, failure, left > steps_before_the_file, !text);
  }
  swaps.commit();
  target_.made.keep();
}
