/*
 * Opens a folder below the home and reports a failure as an errno in the result instead of
 * throwing. open_folder_beneath() lets the kernel resolve the path in one openat2 call and then
 * asks /proc for the folder's real name; where that settles nothing, walk_folder_beneath()
 * resolves the path name by name. The walk keeps a stack of open folders, a matching stack of
 * names and a queue of names still to resolve. Folders made on the way travel in a MadeFolders,
 * which removes them unless the caller keeps them.
 */
#include "host/files/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int max_steps = 4096;  // bounds a walk that concurrent changes keep sending back

// Set at the first ENOSYS, so later calls go straight to the walk.
std::atomic<bool> openat2_missing = false;

BeneathFolder failure(int error) { return BeneathFolder{UniqueFd(), {}, error, {}}; }

std::string joined(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
  return path;
}

// Where the kernel says an open folder is now; the walk knows it without asking.
std::optional<std::string> relative_name(int fd, const fs::path& home) {
  const std::optional<std::string> path =
      link_target(AT_FDCWD, "/proc/self/fd/" + std::to_string(fd));
  if (!path || !is_within(*path, home)) return std::nullopt;
  const std::string below = fs::path(*path).lexically_relative(home).native();
  return below == "." ? "" : below;
}

}  // namespace

MadeFolders::~MadeFolders() { remove(); }

MadeFolders& MadeFolders::operator=(MadeFolders&& other) noexcept {
  // Folders recorded here so far are removed first, not forgotten by the move.
  remove();
  made_ = std::move(other.made_);
  return *this;
}

void MadeFolders::add(int parent, const std::string& name) {
  // A duplicate, because the walk may close the parent at a ".." or an absolute link while the
  // record still needs it.
  made_.emplace_back(UniqueFd(::fcntl(parent, F_DUPFD_CLOEXEC, 0)), name);
}

void MadeFolders::remove() {
  // Newest first; a folder that something was put in meanwhile stays.
  for (auto made = made_.rbegin(); made != made_.rend(); ++made)
    ::unlinkat(made->first.get(), made->second.c_str(), AT_REMOVEDIR);
  made_.clear();
}

bool is_within(const fs::path& path, const fs::path& base) {
  const std::string& p = path.native();
  const std::string& b = base.native();
  if (p.size() < b.size() || p.compare(0, b.size(), b) != 0) return false;
  // The match must end at a separator: with base /srv/h, /srv/h/x is within it but /srv/hx is not.
  return p.size() == b.size() || b.back() == '/' || p[b.size()] == '/';
}

std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path()) {
    if (!part.empty() && part != ".") parts.push_back(part.native());
  }
  return parts;
}

std::optional<std::string> link_target(int folder, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
  if (length < 0) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  return target;
}

BeneathFolder walk_folder_beneath(int home_fd, const fs::path& home, const std::string& relative,
                                  bool create) {
  std::vector<UniqueFd> chain;  // the folders entered, below the home
  std::vector<std::string> names;
  // A failure return destroys this, which removes the folders made before the failure.
  MadeFolders made;
  const std::vector<std::string> given = path_components(relative);
  std::deque<std::string> pending(given.begin(), given.end());
  int symlinks = 0;
  for (int steps = 0; !pending.empty(); ++steps) {
    if (steps == max_steps) return failure(ELOOP);
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == "..") {
      if (chain.empty()) return failure(EXDEV);
      chain.pop_back();
      names.pop_back();
      continue;
    }
    const int folder = chain.empty() ? home_fd : chain.back().get();
    const int fd = ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      chain.emplace_back(fd);
      names.push_back(part);
      continue;
    }
    const int error = errno;
    if (error == ENOENT && create) {
      if (::mkdirat(folder, part.c_str(), 0777) == 0)
        made.add(folder, part);
      else if (errno != EEXIST)
        return failure(errno);
      // Opened like any other name on the next round, whether it was made here or by someone else
      // in between, so a symbolic link put there is still noticed.
      pending.push_front(part);
      continue;
    }
    // The name exists but is not a folder. A symbolic link is resolved below; for any other kind
    // of file readlinkat gives EINVAL, reported as ENOTDIR.
    if (error != ENOTDIR && error != ELOOP) return failure(error);
    const std::optional<std::string> target = link_target(folder, part);
    if (!target) return failure(errno == EINVAL ? ENOTDIR : errno);
    if (++symlinks > max_symlink_hops) return failure(ELOOP);
    fs::path next(*target);
    if (next.is_absolute()) {
      // Its ".." too is taken where the folders before it really are, not from the text.
      if (!is_within(next, home)) return failure(EXDEV);
      chain.clear();
      names.clear();
      next = next.lexically_relative(home);
    }
    const std::vector<std::string> parts = path_components(next);
    // The link's names go before the rest: for a/b with a linking to x/y, the queue goes from b to
    // x, y, b. The chain is left alone for a relative target, which therefore starts at the folder
    // holding the link.
    pending.insert(pending.begin(), parts.begin(), parts.end());
  }
  if (chain.empty()) {
    // The result owns its descriptor, so the home gets a new one and home_fd stays the caller's.
    const int fd = ::openat(home_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    return BeneathFolder{UniqueFd(fd), {}, 0, std::move(made)};
  }
  return BeneathFolder{std::move(chain.back()), joined(names), 0, std::move(made)};
}

BeneathFolder open_folder_beneath(int home_fd, const fs::path& home, const std::string& relative,
                                  bool create) {
  if (!openat2_missing) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int fd = static_cast<int>(::syscall(SYS_openat2, home_fd, path, &how, sizeof how));
      if (fd >= 0) {
        UniqueFd folder(fd);
        if (std::optional<std::string> name = relative_name(fd, home))
          return BeneathFolder{std::move(folder), std::move(*name), 0, {}};
        break;  // no /proc, or the folder moved away since: the walk decides
      }
      if (errno == ENOSYS) openat2_missing = true;
      // EXDEV also comes from an absolute link into the home; EAGAIN from a rename
      // elsewhere while ".." was looked up. Both are for the walk to settle.
      if (errno == EAGAIN) continue;
      // With create, a missing folder is left to the walk, since this openat2 call makes none.
      if (errno != ENOSYS && errno != EXDEV && !(errno == ENOENT && create)) return failure(errno);
      break;
    }
  }
  return walk_folder_beneath(home_fd, home, relative, create);
}
