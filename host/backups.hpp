#pragma once
// What restore needs: for each file, its text before the latest write or edit, or the
// fact that it did not exist. Kept on disk in the state folder, so it survives restarts.

#include <filesystem>
#include <optional>
#include <string>

namespace host {

struct Backup {
  bool existed = false;  // false: the latest write created the file
  std::string text;
};

class BackupStore {
 public:
  explicit BackupStore(std::filesystem::path folder);

  /// Keeps `previous` (nothing: the file did not exist) as what `file` restores to.
  void keep(const std::filesystem::path& file, const std::optional<std::string>& previous);
  std::optional<Backup> find(const std::filesystem::path& file) const;

 private:
  struct Slot {
    std::filesystem::path path;
    std::optional<Backup> backup;  // nothing: a free slot
  };
  /// The slot that holds `file`'s backup, or the free slot where it would go.
  Slot slot_of(const std::filesystem::path& file) const;
  std::filesystem::path folder_;
};

}  // namespace host
