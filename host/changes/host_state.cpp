/*
 * Opens the home and the folders the host keeps in it, and hands the descriptors to the parts that
 * work through them. The public constructor runs open_folders first, which takes the state lock
 * before it sets modes or makes the inner folders; the private one then moves each descriptor to
 * its owner. A failed step throws std::runtime_error, and the descriptors opened so far close on
 * the way out. Apart from this, spellings_of_home works out the unresolved path by which the home
 * was named.
 */
#include "host/changes/host_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Takes the reason from errno, so it must be called before anything else can change that.
std::runtime_error failure(const std::string& what, const fs::path& path) {
  return std::runtime_error("cannot " + what + " " + path.native() + ": " + std::strerror(errno));
}

FileId id_of(int fd, const fs::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw failure("inspect", path);
  return file_id(info);
}

// `name` in `parent`, made where missing, and refused when something else stands there.
UniqueFd existing_folder(int parent, const char* name, const fs::path& path) {
  // Making it first and accepting EEXIST leaves no gap between a check and the making; whatever
  // already stood there is inspected next.
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) throw failure("create", path);
  struct stat info {};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) throw failure("inspect", path);
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
    throw std::runtime_error(path.native() +
                             (S_ISLNK(info.st_mode) ? " is a symbolic link" : " is not a folder") +
                             "; the host keeps its state only in a folder of its own, so it "
                             "does not start. Move it away and start again.");
  }
  // The name could be swapped after the inspection, so the open itself also refuses a link or
  // anything but a folder.
  UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) throw failure("open", path);
  return fd;
}

// One of the host's own folders, `name` in `parent`: made where missing, refused when
// something else stands there, and readable by the host's user only.
UniqueFd own_folder(int parent, const char* name, const fs::path& path) {
  UniqueFd fd = existing_folder(parent, name, path);
  // Set explicitly: a folder that was already there keeps its old mode, and mkdirat's mode passes
  // through the umask.
  if (::fchmod(fd.get(), 0700) != 0) throw failure("open", path);
  return fd;
}

// One host per home: a second one would remove the first one's temporary files (its
// changes in flight) and rewrite WHOAMI.md under it. The lock goes with the process.
UniqueFd lock_state(int state, const fs::path& home) {
  UniqueFd fd(::openat(state, "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) throw failure("open the lock in", state_dir_of(home));
  // l_start and l_len stay 0, which with SEEK_SET covers the whole file.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_SETLK, &lock) == 0) return fd;
  // Either value means that another process has the lock; any other is a real failure.
  if (errno != EACCES && errno != EAGAIN) throw failure("lock", state_dir_of(home));
  std::string holder;
  // The holder may have exited since F_SETLK failed; F_GETLK then reports F_UNLCK and the message
  // names no process.
  if (::fcntl(fd.get(), F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
    holder = " (process " + std::to_string(lock.l_pid) + ")";
  throw std::runtime_error("another dulma-host" + holder + " serves " + home.native() +
                           "; stop it first, or give this one another home");
}

}  // namespace

std::vector<fs::path> spellings_of_home(const std::string& given, const fs::path& home) {
  fs::path absolute(given);
  if (absolute.is_relative()) {
    // As the shell knows the working folder: through the symbolic links it was reached by.
    const char* pwd = std::getenv("PWD");
    struct stat named {
    }, current{};
    // PWD is only an environment variable and can be stale, so it counts only when it is absolute
    // and leads to the same folder as ".".
    const bool pwd_is_here = pwd != nullptr && fs::path(pwd).is_absolute() &&
                             ::stat(pwd, &named) == 0 && ::stat(".", &current) == 0 &&
                             file_id(named) == file_id(current);
    absolute = (pwd_is_here ? fs::path(pwd) : fs::current_path()) / absolute;
  }
  // Purely textual, so symbolic links stay in: "/srv/./data/" becomes "/srv/data/", and the next
  // line makes that "/srv/data".
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();  // no trailing "/"
  if (absolute == home) return {};
  return {absolute};
}

struct HostState::Folders {
  UniqueFd home, state, lock, backups, pending;
};

HostState::Folders HostState::open_folders(const fs::path& home) {
  Folders folders;
  folders.home = UniqueFd(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folders.home) throw failure("open", home);
  const fs::path state = state_dir_of(home);
  // Not own_folder, which would set the mode at once: a host that then fails to get the lock must
  // leave that alone.
  folders.state = existing_folder(folders.home.get(), state.filename().c_str(), state);
  folders.lock = lock_state(folders.state.get(), home);  // before anything changes
  if (::fchmod(folders.state.get(), 0700) != 0) throw failure("open", state);
  folders.backups = own_folder(folders.state.get(), "backups", state / "backups");
  folders.pending = own_folder(folders.state.get(), "pending", state / "pending");
  return folders;
}

HostState::HostState(const fs::path& home, std::string dev_key, bool read_only,
                     std::size_t max_body)
    : HostState(open_folders(home), home, std::move(dev_key), read_only, max_body) {}

// Members are initialised in the order they are declared, paths first, so the ids are read while
// `folders` still owns the state and backups descriptors. Declaring changelog or backups before
// paths would leave id_of a descriptor that was already moved away.
HostState::HostState(Folders folders, const fs::path& home, std::string dev_key, bool read_only,
                     std::size_t max_body)
    : paths{home,
            {},
            std::move(folders.home),
            {},
            {id_of(folders.state.get(), state_dir_of(home)),
             id_of(folders.backups.get(), state_dir_of(home) / "backups")},
            std::move(dev_key)},
      backups(std::move(folders.backups)),
      changelog(std::move(folders.state)),
      pending(std::move(folders.pending)),
      read_only(read_only),
      max_body(max_body),
      state_lock_(std::move(folders.lock)) {
  // folders.home was moved into paths above, so the id is taken through paths.home_fd.
  paths.home_id = id_of(paths.home_fd.get(), home);
}
