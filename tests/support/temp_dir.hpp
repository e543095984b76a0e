#pragma once
// A fresh directory under $TMPDIR (or /tmp) that is removed with everything in it.

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
 public:
  TempDir();  // throws std::system_error when the directory cannot be made
  /// One below `parent` instead (a memory-backed /dev/shm, say).
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Writes `content` to `file`, creating its parent directories; throws on failure.
void write_file(const std::filesystem::path& file, const std::string& content);

}  // namespace test_support
