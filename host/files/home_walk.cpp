/*
 * Visits the regular files below a folder, depth first. Each folder is listed and sorted in full,
 * then its files go to the callback and its subfolders are entered through descriptors opened from
 * it. One Walk is shared by all levels; it carries the callback, the skipped folders and whether
 * anything was missed that has to be reported.
 */
#include "host/files/home_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "host/files/unique_fd.hpp"

namespace {

struct Entry {
  std::string name;
  bool folder = false;
  // A folder sorts as its name with "/", so the walk meets paths in their byte order.
  std::string order() const { return folder ? name + "/" : name; }
};

struct Walk {
  const std::vector<FileId>& skipped;
  const std::function<bool(const WalkedFile&)>& visit;
  bool complete = true;

  // Running out of descriptors makes the result incomplete; a folder that vanished or may not be
  // read is passed over silently.
  void left_out(int error) {
    if (error == EMFILE || error == ENFILE) complete = false;
  }
};

std::vector<Entry> regular_files_and_folders(int folder, Walk& walk) {
  std::vector<Entry> entries;
  // fdopendir takes over the descriptor it is given, so it gets one of its own.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    walk.left_out(errno);
    return entries;
  }
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    walk.left_out(errno);
    ::close(fd);
    return entries;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // Some file systems give no type in the listing, so it is looked up.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR || type == DT_REG) entries.push_back({name, type == DT_DIR});
  }
  ::closedir(listing);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.order() < b.order(); });
  return entries;
}

// False once `visit` asked to stop.
bool walk_folder(int folder, const std::string& prefix, Walk& walk) {
  for (const Entry& entry : regular_files_and_folders(folder, walk)) {
    const std::string relative = prefix + entry.name;
    if (!entry.folder) {
      if (!walk.visit(WalkedFile{folder, entry.name, relative})) return false;
      continue;
    }
    // The 2 stands for a "/" and a name of at least one character; PATH_MAX also counts the ending
    // zero byte.
    if (relative.size() + 2 >= PATH_MAX) {  // no file below could be named in a request
      walk.complete = false;
      continue;
    }
    const UniqueFd inner(
        ::openat(folder, entry.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!inner || ::fstat(inner.get(), &info) != 0) {
      walk.left_out(errno);
      continue;
    }
    // Compared by device and inode, so a renamed folder is still skipped.
    if (std::find(walk.skipped.begin(), walk.skipped.end(), file_id(info)) != walk.skipped.end())
      continue;
    if (!walk_folder(inner.get(), relative + "/", walk)) return false;
  }
  return true;
}

}  // namespace

bool walk_home(int home_fd, const std::vector<FileId>& skipped,
               const std::function<bool(const WalkedFile&)>& visit) {
  Walk walk{skipped, visit};
  // The result is dropped: a stop asked for by the callback does not make the walk incomplete.
  walk_folder(home_fd, "", walk);
  return walk.complete;
}
