#pragma once
// What restore needs: for each file, the text its latest change replaced, or the fact that
// it did not exist. Kept on disk in the state folder, so it survives restarts.

#include <optional>
#include <string>
#include <string_view>

#include "host/files/file_store.hpp"
#include "host/files/unique_fd.hpp"

struct Backup {
  bool existed = false;  // false: the latest change created the file
  std::string text;
};

class BackupStore {
 public:
  /// `folder`: the backups folder, opened by the host at start.
  explicit BackupStore(UniqueFd folder) : folder_(std::move(folder)) {}

  /// Where the backup of `file` (its real path) goes: the slot that holds it, or a free one.
  struct Slot {
    std::string name;
    bool taken = false;  // it holds this file's backup already
  };
  Slot slot_of(const std::string& file) const;
  /// Files whose slots could clash share this name; a lock by it covers the file's slot.
  std::string lock_name(const std::string& file) const;

  std::optional<Backup> find(const std::string& file) const;
  /// Writes the backup of `file` holding `previous` (nothing: the file did not exist) to
  /// `out`, a temporary file in folder(), and syncs it.
  void write(TemporaryFile& out, const std::string& file,
             const std::optional<std::string_view>& previous) const;
  int folder() const { return folder_.get(); }

 private:
  UniqueFd folder_;
};
