#pragma once
// What a change is about to do, written down before it renames anything. A host stopped in
// the middle of a change (kill -9, a power cut) can then tell at its next start whether the
// change took effect, and write its changelog line, or did not, and take back the backup it
// had already put in place.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/changes/changelog.hpp"
#include "host/files/file_id.hpp"
#include "host/files/unique_fd.hpp"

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
    /// Leaves it on disk.
    void keep() { name_.clear(); }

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

  /// Leaves `intent`, of a change of `file` that could neither be completed nor taken back,
  /// for the next start to settle as it settles the changes of a stopped host. Until then no
  /// other change of the file may begin: it would build on a state that start takes back.
  void leave_for_next_start(Written& intent, const std::string& file);
  /// Whether a change of `file` was left for the next start.
  bool waits_for_next_start(const std::string& file) const;

 private:
  UniqueFd folder_;
  mutable std::mutex waiting_mutex_;
  std::set<std::string> waiting_;  // files, by real path
};
