#include "host/files/name_swaps.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/base/api_error.hpp"
#include "host/files/unique_fd.hpp"

namespace {

ApiError changed_meanwhile(const std::string& shown) {
  return ApiError(409, shown + " changed while the host was changing it; nothing was changed");
}

[[noreturn]] void fail(int error_number, const std::string& shown) {
  if (error_number == ENOENT || error_number == EEXIST) throw changed_meanwhile(shown);
  throw_system_error(error_number, "write", shown);
}

}  // namespace

void NameSwaps::put(int folder, const std::string& temporary, const std::string& name,
                    bool replaces, const std::string& shown, const StillAsRead& still_as_read) {
  const bool checked = replaces && still_as_read;
  if (rename(Step{folder, temporary, name,
                  replaces ? unsigned{RENAME_EXCHANGE} : unsigned{RENAME_NOREPLACE}})) {
    // The replaced file now waits under the temporary name, where no one else changes it.
    if (checked && !still_as_read(folder, temporary)) throw changed_meanwhile(shown);
    return;
  }
  if (errno != EINVAL) fail(errno, shown);
  // A file system that can neither exchange names nor keep one from being replaced gets a
  // plain rename. One that replaces a file cannot be taken back, so that file is looked at
  // just before.
  if (checked && !still_as_read(folder, name)) throw changed_meanwhile(shown);
  if (!rename(Step{folder, temporary, name, 0, !replaces})) fail(errno, shown);
}

void NameSwaps::move_aside(int folder, const std::string& name, const std::string& temporary,
                           const std::string& shown, const StillAsRead& still_as_read) {
  if (!rename(Step{folder, name, temporary, RENAME_NOREPLACE}) &&
      (errno != EINVAL || !rename(Step{folder, name, temporary, 0}))) {
    fail(errno, shown);
  }
  if (still_as_read && !still_as_read(folder, temporary)) throw changed_meanwhile(shown);
}

std::size_t NameSwaps::take_back() {
  std::vector<int> folders;
  for (; !steps_.empty(); steps_.pop_back()) {
    const Step& step = steps_.back();
    if (!step.reversible || ::renameat2(step.folder, step.to.c_str(), step.folder,
                                        step.from.c_str(), step.flags) != 0) {
      break;
    }
    if (std::find(folders.begin(), folders.end(), step.folder) == folders.end())
      folders.push_back(step.folder);
  }
  for (int folder : folders) {
    UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
  }
  return steps_.size();
}

bool NameSwaps::rename(const Step& step) {
  if (::renameat2(step.folder, step.from.c_str(), step.folder, step.to.c_str(), step.flags) != 0)
    return false;
  steps_.push_back(step);
  return true;
}
