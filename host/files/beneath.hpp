#pragma once
// Opening a folder below the home without leaving it, whatever symbolic links or
// concurrent renames do to the names on the way. Everything after the open works
// through the descriptor, so a name swapped later cannot redirect it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/files/unique_fd.hpp"

/// Symbolic links one lookup may follow, as the kernel allows.
inline constexpr int max_symlink_hops = 40;

/// True when `path` is `base` or lies below it (both absolute and normal).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& base);

/// The names in `path`, without the root and without "." (".." is kept).
std::vector<std::string> path_components(const std::filesystem::path& path);

/// The folders a change made on its way to its file: removed again (where still empty) when
/// this goes, unless the change took place.
class MadeFolders {
 public:
  MadeFolders() = default;
  ~MadeFolders();
  MadeFolders(MadeFolders&&) = default;
  MadeFolders& operator=(MadeFolders&& other) noexcept;

  /// Records that `name` was made in `parent` (any descriptor of it, which is duplicated).
  void add(int parent, const std::string& name);
  /// The change took place: the folders stay.
  void keep() { made_.clear(); }

 private:
  void remove();
  std::vector<std::pair<UniqueFd, std::string>> made_;  // in the order they were made
};

struct BeneathFolder {
  UniqueFd fd;           // O_PATH descriptor of the folder
  std::string relative;  // its real path below the home, "" for the home itself
  int error = 0;         // 0, or the errno of the failure; EXDEV: the path leads out
  MadeFolders made;      // with `create`: what the walk made
};

/// Opens the folder `relative` (a normal relative path, "" for the home) below `home_fd`.
/// Symbolic links are followed while they stay below the home, and ".." goes up from where
/// the folder before it really is; `home` is the home's real path, so absolute links into
/// it work too. With `create`, missing folders are made.
/// Uses openat2 with RESOLVE_BENEATH, and walk_folder_beneath where it cannot.
BeneathFolder open_folder_beneath(int home_fd, const std::filesystem::path& home,
                                  const std::string& relative, bool create);

/// The target of the symbolic link `name` in `folder`; nothing when it is none.
std::optional<std::string> link_target(int folder, const std::string& name);

/// The same by one openat(O_NOFOLLOW | O_DIRECTORY) per component, each relative to the
/// folder before it; symbolic links are read and resolved by the walk itself.
BeneathFolder walk_folder_beneath(int home_fd, const std::filesystem::path& home,
                                  const std::string& relative, bool create);
