#include "host/files/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/base/api_error.hpp"
#include "host/base/secure_random.hpp"
#include "host/base/utf8.hpp"
#include "host/files/beneath.hpp"
#include "host/files/file_store.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int max_folder_levels = 4096;  // PATH_MAX allows no deeper path

std::optional<fs::path> real_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  fs::path result(resolved);
  std::free(resolved);
  return result;
}

// Follows symlinks through the part of `path` that exists and keeps the rest as names, by
// name as any program would: only for key holders, who may go anywhere. A dangling
// symlink is followed to where it points, so a file created through it is checked where
// it would really land.
fs::path real_path_by_name(fs::path path, const std::string& requested) {
  for (int hop = 0; hop < max_symlink_hops; ++hop) {
    const std::vector<std::string> parts = path_components(path);
    fs::path existing = "/";
    std::size_t next = 0;
    for (; next < parts.size(); ++next) {
      struct stat info {};
      if (::lstat((existing / parts[next]).c_str(), &info) != 0) break;
      existing /= parts[next];
    }
    fs::path rest;
    for (std::size_t i = next; i < parts.size(); ++i) rest /= parts[i];

    if (std::optional<fs::path> real = real_path(existing))
      return rest.empty() ? *real : *real / rest;
    if (errno != ENOENT) throw_system_error(errno, "resolve", requested);

    std::optional<fs::path> folder = real_path(existing.parent_path());
    if (!folder) throw_system_error(errno, "resolve", requested);
    const std::optional<std::string> target = link_target(AT_FDCWD, existing.native());
    if (!target) throw_system_error(errno, "resolve", requested);
    path = *folder / *target / rest;  // its ".." taken where the link really is
  }
  throw ApiError(400, "Cannot resolve " + requested + ": too many levels of symbolic links");
}

bool dev_key_matches(const PathPolicy& policy, const std::optional<std::string>& key) {
  return !policy.dev_key.empty() && key.has_value() && constant_time_equal(*key, policy.dev_key);
}

ApiError outside_home(const std::string& requested) {
  return ApiError(403, "Access denied: " + requested + " is outside the terminal home");
}

ApiError not_found(const std::string& requested) {
  return ApiError(404, "File not found: " + requested);
}

bool is_state(const PathPolicy& policy, const FileId& id) {
  return std::find(policy.state_ids.begin(), policy.state_ids.end(), id) != policy.state_ids.end();
}

FileId id_of(int fd, const std::string& requested) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw_system_error(errno, "open", requested);
  return file_id(info);
}

// Whether `folder` (whose id is `id`) is a state folder or lies anywhere below one, found by
// going up through ".." to the home (or to the root, for a key holder's outside path).
bool is_in_state(const PathPolicy& policy, int folder, FileId id, const std::string& requested) {
  UniqueFd parent;
  for (int level = 0; level < max_folder_levels; ++level) {
    if (is_state(policy, id)) return true;
    if (id == policy.home_id) return false;
    parent =
        UniqueFd(::openat(parent ? parent.get() : folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent) throw_system_error(errno, "open", requested);
    const FileId parent_id = id_of(parent.get(), requested);
    if (parent_id == id) return false;  // the root
    id = parent_id;
  }
  throw ApiError(400, "Cannot resolve " + requested + ": too many levels of folders");
}

// The host removes such files at start as what interrupted changes left behind.
void refuse_temporary_name(const std::string& name, const std::string& requested, Access access) {
  if (access != Access::read && is_temporary_name(name)) {
    throw ApiError(403, "Access denied: " + requested +
                            " is named like the host's temporary files, which it removes");
  }
}

ApiError state_refused(const std::string& requested) {
  return ApiError(403, "Access denied: " + requested + " belongs to the host's own state");
}

// The state folder and the credentials file are told by what they are, not by how the
// request named them: a symbolic link or a key holder's outside path may lead there too.
Target checked(const PathPolicy& policy, Target target, const std::string& requested,
               Access access) {
  struct stat info {};
  const FileId folder = id_of(target.folder.get(), requested);
  bool state = is_in_state(policy, target.folder.get(), folder, requested);
  if (!state &&
      ::fstatat(target.folder.get(), target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    state = is_state(policy, file_id(info));
  if (state) throw state_refused(requested);
  if (access != Access::read && folder == policy.home_id && target.name == whoami_name) {
    throw ApiError(403, "Access denied: " + requested +
                            " holds this terminal's credentials; the host writes it itself");
  }
  refuse_temporary_name(target.name, requested, access);
  return target;
}

// A key holder's path outside the home, resolved by name as any program would.
Target open_outside(const fs::path& real, const std::string& requested, Access access) {
  if (real.filename().empty()) throw ApiError(400, requested + " is a folder, not a file");
  MadeFolders made;
  if (access == Access::create) {
    fs::path existing = real.parent_path();
    std::vector<std::string> missing;
    for (struct stat info{}; ::lstat(existing.c_str(), &info) != 0 && errno == ENOENT;) {
      missing.push_back(existing.filename().native());
      existing = existing.parent_path();
    }
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
      const UniqueFd parent(::open(existing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (parent && ::mkdirat(parent.get(), name->c_str(), 0777) == 0)
        made.add(parent.get(), *name);
      else if (!parent || errno != EEXIST)
        throw_system_error(errno, "create the folders for", requested);
      existing /= *name;
    }
  }
  UniqueFd fd(::open(real.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) throw not_found(requested);
    throw_system_error(errno, "open", requested);
  }
  return Target{std::move(fd), real.filename().native(), real, std::move(made)};
}

// `path` (absolute) with another spelling of the home replaced by its real path.
fs::path spelled_as_home(const PathPolicy& policy, const fs::path& path) {
  for (const fs::path& spelling : policy.home_spellings) {
    if (is_within(path, spelling)) return policy.home / path.lexically_relative(spelling);
  }
  return path;
}

}  // namespace

fs::path state_dir_of(const fs::path& home) { return home / ".dulma-host"; }

Target resolve_target(const PathPolicy& policy, const std::string& requested,
                      const std::optional<std::string>& key, Access access) {
  if (requested.empty()) throw ApiError(400, "Member 'path' must not be empty");
  if (requested.find('\0') != std::string::npos)
    throw ApiError(400, "Paths must not contain NUL characters");

  // The request's own ".." is applied to its text; a link's, where the link really is.
  const fs::path given(requested);
  fs::path wanted = spelled_as_home(
      policy, (given.is_absolute() ? given : policy.home / given).lexically_normal());
  const bool keyed = dev_key_matches(policy, key);
  for (int link = 0; link <= max_symlink_hops; ++link) {
    if (!is_within(wanted, policy.home)) {
      if (!keyed) throw outside_home(requested);
      wanted = real_path_by_name(wanted, requested);
      if (!is_within(wanted, policy.home))
        return checked(policy, open_outside(wanted, requested, access), requested, access);
    }
    const fs::path relative = wanted.lexically_relative(policy.home);
    const std::string name = relative.filename().native();
    if (name.empty() || name == "." || name == "..")  // the home, or a name ending in "/"
      throw ApiError(400, requested + " is a folder, not a file");
    // Refused before any folder is made for them; links are caught again by `checked`.
    if (*relative.lexically_normal().begin() == state_dir_of(policy.home).filename())
      throw state_refused(requested);
    refuse_temporary_name(name, requested, access);
    BeneathFolder folder =
        open_folder_beneath(policy.home_fd.get(), policy.home, relative.parent_path().native(),
                            access == Access::create);
    if (folder.error == EXDEV) {
      // A symbolic link on the way leads out: the key holder follows it by name.
      if (!keyed) throw outside_home(requested);
      wanted = real_path_by_name(wanted, requested);
      if (is_within(wanted, policy.home)) continue;
      return checked(policy, open_outside(wanted, requested, access), requested, access);
    }
    if (folder.error == ENOENT) throw not_found(requested);
    if (folder.error != 0) throw_system_error(folder.error, "open", requested);

    // The last component may be a symbolic link too: its target is taken from the folder
    // that holds it, as the kernel takes it.
    const std::optional<std::string> link_to = link_target(folder.fd.get(), name);
    const fs::path folder_path = policy.home / folder.relative;
    if (!link_to) {
      return checked(policy,
                     Target{std::move(folder.fd), name, folder_path / name, std::move(folder.made)},
                     requested, access);
    }
    const fs::path next(*link_to);
    wanted = spelled_as_home(policy, next.is_absolute() ? next : folder_path / next);
  }
  throw ApiError(400, "Cannot resolve " + requested + ": too many levels of symbolic links");
}

std::string changelog_name(const PathPolicy& policy, const fs::path& resolved) {
  if (!is_within(resolved, policy.home)) return to_valid_utf8(resolved.native());
  return to_valid_utf8(resolved.lexically_relative(policy.home).native());
}
