#pragma once
// A walk over the regular files below the home that never leaves it: each folder is opened
// from its parent's descriptor and symbolic links are never followed.

#include <functional>
#include <string>
#include <vector>

#include "host/files/paths.hpp"

struct WalkedFile {
  int folder;                   // descriptor of the folder that holds the file
  const std::string& name;      // the file's name in it
  const std::string& relative;  // its path below the home
};

/// Calls `visit` for each regular file below the folder `home_fd`, in the byte order of
/// their relative paths, until it returns false. Folders in `skipped` and folders that
/// cannot be opened are left out. Returns false when a folder had to be left out that
/// holds files a request could name: for want of descriptors, or because the paths below
/// it are longer than a path can be (which also bounds the walk's depth).
bool walk_home(int home_fd, const std::vector<FileId>& skipped,
               const std::function<bool(const WalkedFile&)>& visit);
