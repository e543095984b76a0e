/*
 * Renames prepared files into place and lists the steps that worked, so that destruction without a
 * commit can undo them. Both kinds of move build a step for one shared rename routine, which lists
 * it only once the rename has succeeded. The folder descriptors are borrowed, so they must stay
 * open until this object is destroyed or committed.
 */
#include "host/name_swaps.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/api_error.hpp"
#include "host/unique_fd.hpp"

NameSwaps::~NameSwaps() {
  std::vector<int> folders;
  // A later step may use a name that an earlier one freed or filled, hence the reverse order.
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    ::renameat2(step->folder, step->to.c_str(), step->folder, step->from.c_str(), step->flags);
    if (std::find(folders.begin(), folders.end(), step->folder) == folders.end())
      folders.push_back(step->folder);
  }
  for (int folder : folders) {
    // fsync fails on an O_PATH descriptor, so the folder is reopened for reading however `folder`
    // was opened.
    UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
  }
}

void NameSwaps::put(int folder, const std::string& temporary, const std::string& name,
                    bool replaces, const std::string& shown) {
  // An exchange is its own inverse: repeating it gives both names their old files back.
  rename(Step{folder, temporary, name,
              replaces ? unsigned{RENAME_EXCHANGE} : unsigned{RENAME_NOREPLACE}},
         shown);
}

void NameSwaps::move_aside(int folder, const std::string& name, const std::string& temporary,
                           const std::string& shown) {
  rename(Step{folder, name, temporary, RENAME_NOREPLACE}, shown);
}

void NameSwaps::rename(const Step& step, const std::string& shown) {
  const char* from = step.from.c_str();
  const char* to = step.to.c_str();
  if (::renameat2(step.folder, from, step.folder, to, step.flags) == 0) {
    steps_.push_back(step);
    return;
  }
  // A file system that can neither exchange names nor keep one from being replaced gets a
  // plain rename; when that replaces a file, the step cannot be taken back.
  if (errno == EINVAL && ::renameat(step.folder, from, step.folder, to) == 0) {
    // Flags of 0 make the step back a plain rename too, since this file system refused the flag.
    if (step.flags == RENAME_NOREPLACE) steps_.push_back(Step{step.folder, step.from, step.to, 0});
    return;
  }
  if (errno == ENOENT || errno == EEXIST)
    throw ApiError(409, shown + " changed while the host was changing it; nothing was changed");
  throw_system_error(errno, "write", shown);
}
