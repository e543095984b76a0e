#pragma once
// Confinement of request paths to the terminal home: a request's path becomes the folder
// that holds the file, opened below the home, and the file's name in it.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/files/beneath.hpp"
#include "host/files/file_id.hpp"
#include "host/files/unique_fd.hpp"

/// The longest path a request may name, as the kernel's PATH_MAX.
inline constexpr std::size_t max_path_size = 4096;

struct PathPolicy {
  std::filesystem::path home;  // real path, no symlinks
  /// Other absolute spellings of the home (through symbolic links, as --home gave it), by
  /// which requests may name it too.
  std::vector<std::filesystem::path> home_spellings;
  UniqueFd home_fd;  // the home, opened once; every lookup inside starts here
  FileId home_id;
  std::vector<FileId> state_ids;  // the host's own folders: never read, written or listed
  std::string dev_key;            // empty: paths outside the home are always refused
};

enum class Access {
  read,
  change,  // WHOAMI.md is refused
  create,  // a change that also makes missing folders
};

/// The file a request names.
struct Target {
  UniqueFd folder;                 // the folder that holds it
  std::string name;                // its name in `folder`
  std::filesystem::path resolved;  // its real absolute path
  MadeFolders made;                // made to reach it; keep() them once the change is done
};

/// Where the host keeps its own state inside `home`.
std::filesystem::path state_dir_of(const std::filesystem::path& home);

/// The name of the credentials file in the home, which requests may read but not change.
inline constexpr const char* whoami_name = "WHOAMI.md";

/// Resolves `requested`: relative paths start at the home, `..` is applied to the text,
/// symbolic links are followed as the kernel follows them while they stay below the home.
/// Paths outside the home need the developer key `key` and are then resolved by name.
/// Throws ApiError 400 for an empty path, one with NUL or one naming a folder; 403 outside
/// the home without the key, for the host's state and, for a change, for the home's
/// WHOAMI.md; 404 for a missing folder, unless `access` creates it (the folders made are
/// removed again with the target unless it keeps them).
Target resolve_target(const PathPolicy& policy, const std::string& requested,
                      const std::optional<std::string>& key, Access access);

/// How a resolved path appears in the changelog, diffs and search: relative to the home
/// when inside it, absolute otherwise.
std::string changelog_name(const PathPolicy& policy, const std::filesystem::path& resolved);
