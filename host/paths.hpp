#pragma once
// Confinement of request paths to the terminal home.

#include <filesystem>
#include <optional>
#include <string>

namespace host {

struct PathPolicy {
  std::filesystem::path home;       // real path, no symlinks
  std::filesystem::path state_dir;  // the host's own folder inside the home
  std::string dev_key;              // empty: paths outside the home are always refused
};

/// Where the host keeps its own state inside `home`.
std::filesystem::path state_dir_of(const std::filesystem::path& home);

/// The real absolute path that `requested` names: relative paths start at the home, `..`
/// is applied, and symlinks are followed as far as the path exists. Throws ApiError 400 for
/// an empty path or one with NUL, 403 for a path outside the home without the developer key
/// `key`, and 403 for the host's own state folder.
std::filesystem::path resolve_request_path(const PathPolicy& policy, const std::string& requested,
                                           const std::optional<std::string>& key);

/// True when `path` is `base` or lies below it (both absolute and normal).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& base);

/// How a resolved path appears in the changelog: relative to the home when inside it,
/// absolute otherwise.
std::string changelog_name(const PathPolicy& policy, const std::filesystem::path& resolved);

}  // namespace host
