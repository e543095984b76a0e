#pragma once
// What a change is about to do, written down before it renames anything. A host stopped in
// the middle of a change (kill -9, a power cut) can then tell at its next start whether the
// change took effect, and write its changelog line, or did not, and take back the backup it
// had already put in place.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/changelog.hpp"
#include "host/file_id.hpp"
#include "host/unique_fd.hpp"

struct ChangeIntent {
  ChangeEntry entry;             // its changelog line
  std::filesystem::path file;    // the file's real path
  std::optional<FileId> before;  // the file before the change; nothing: there was none
  std::optional<FileId> after;   // the file once the change took effect; nothing: removed
  std::string backup_slot;       // the backup's name in the backups folder
  FileId backup;                 // the new backup
  std::optional<std::string> replaced_backup;  // where the slot's previous backup goes
};

class PendingChanges {
 public:
  /// `folder`: the folder of pending changes in the state folder, opened by the host at start.
  explicit PendingChanges(UniqueFd folder) : folder_(std::move(folder)) {}

  /// An intent on disk, removed when this goes: the change is complete, or was taken back.
  class Written {
   public:
    Written(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~Written();
    Written(Written&& other) noexcept
        : folder_(other.folder_), name_(std::exchange(other.name_, {})) {}
    Written& operator=(Written&&) = delete;

   private:
    int folder_;
    std::string name_;
  };

  /// Writes `intent` down and syncs it; throws ApiError (leaving nothing) when it cannot.
  [[nodiscard]] Written write(const ChangeIntent& intent);

  /// The intents that stopped hosts left, by the names they are stored under. One that
  /// cannot be read was cut short while it was written, before its change began: nothing.
  std::vector<std::pair<std::string, std::optional<ChangeIntent>>> left() const;
  /// Removes the intent stored as `name`, durably.
  void remove(const std::string& name);

 private:
  UniqueFd folder_;
};
