#pragma once
#include <cstddef>
#include <string_view>

/// A regular file's bytes mapped read-only into memory: a big source is used where it
/// lies in the page cache instead of being copied.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  /// Maps the first `size` bytes of the open file `fd`; false when that is not possible.
  bool map(int fd, std::size_t size);
  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};
