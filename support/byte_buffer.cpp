#include "support/byte_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

ByteBuffer::~ByteBuffer() { std::free(data_); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

/// Asks for huge pages on the whole pages inside a big block: filling 100 MB then
/// takes fifty page faults instead of twenty-five thousand.
void prefer_huge_pages(char* block, std::size_t size) {
  if (size < 4 * huge_page) return;
  auto first = (reinterpret_cast<std::uintptr_t>(block) + huge_page - 1) & ~(huge_page - 1);
  auto last = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(huge_page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_ && data_ != nullptr) return;
  void* grown = std::realloc(data_, capacity + tail_room);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  prefer_huge_pages(data_, capacity_ + tail_room);
}

char* ByteBuffer::prepare(std::size_t count) {
  if (count > capacity_ - size_ || data_ == nullptr) {
    std::size_t wanted = size_ + count;
    std::size_t doubled = capacity_ * 2;
    reserve(wanted > doubled ? wanted : doubled);
  }
  return data_ + size_;
}

void ByteBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(prepare(bytes.size()), bytes.data(), bytes.size());
  size_ += bytes.size();
}

void ByteBuffer::resize(std::size_t size) {
  reserve(size);
  size_ = size;
}

char* ByteBuffer::terminate() {
  reserve(size_);
  data_[size_] = '\0';
  return data_;
}
