#pragma once
// What the file operations share: the home and its confinement, the backups, the changelog,
// the notes of changes in progress and the per-file locks. Every part is safe to use from several
// threads at once.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "host/changes/backups.hpp"
#include "host/changes/changelog.hpp"
#include "host/changes/file_locks.hpp"
#include "host/changes/pending_changes.hpp"
#include "host/files/paths.hpp"

struct HostState {
  /// Opens the home (`home` is its real path) and the state folder in it, made where
  /// missing, and locks it for as long as the state lives. Throws std::runtime_error when
  /// another host holds the lock, or the state folder is a symbolic link or not a folder:
  /// the host keeps its backups only where no one can redirect them.
  HostState(const std::filesystem::path& home, std::string dev_key, bool read_only,
            std::size_t max_body);

  PathPolicy paths;
  BackupStore backups;
  Changelog changelog;
  PendingChanges pending;
  FileLocks locks;
  bool read_only = false;
  std::size_t max_body;  // no edit may make a file larger than a write could

 private:
  UniqueFd state_lock_;
  struct Folders;
  static Folders open_folders(const std::filesystem::path& home);
  HostState(Folders folders, const std::filesystem::path& home, std::string dev_key, bool read_only,
            std::size_t max_body);
};

/// The home as `given` on the command line, made absolute (a relative one from $PWD when
/// that names the working folder) but not resolved: empty when that is `home`, its real path.
std::vector<std::filesystem::path> spellings_of_home(const std::string& given,
                                                     const std::filesystem::path& home);
