#pragma once
// Which file a stat result describes, whatever its name is now.

#include <sys/stat.h>

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

inline FileId file_id(const struct stat& info) { return FileId{info.st_dev, info.st_ino}; }
