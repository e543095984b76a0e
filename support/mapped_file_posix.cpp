/*
 * Maps a file read-only and unmaps it when its single owner is destroyed, assigned over or mapped
 * again. A null data_ means nothing is owned, so a move leaves its source null and empty.
 */
#include <sys/mman.h>

#include <utility>

#include "support/mapped_file.hpp"

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool MappedFile::map(int fd, std::size_t size) {
  // mmap refuses a length of zero, so an empty file reports false.
  if (size == 0) return false;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  // Returning here, before the old mapping is released, leaves the object as it was.
  if (data == MAP_FAILED) return false;
  *this = MappedFile();
  data_ = data;
  size_ = size;
  return true;
}
