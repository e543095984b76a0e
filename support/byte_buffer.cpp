#include "support/byte_buffer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "support/memory_pages.hpp"

/// The head of a block of side storage; its bytes follow, from `header_size` on.
struct ByteBuffer::SideBlock {
  static constexpr std::size_t header_size = 32;  // keeps the bytes 16-byte aligned
  SideBlock* previous;
  std::size_t capacity;
  std::size_t used;
  char* bytes() { return reinterpret_cast<char*>(this) + header_size; }
};

ByteBuffer::~ByteBuffer() {
  std::free(data_);
  free_side_blocks(side_);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      side_(std::exchange(other.side_, nullptr)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    free_side_blocks(side_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    side_ = std::exchange(other.side_, nullptr);
  }
  return *this;
}

void ByteBuffer::free_side_blocks(SideBlock* block) {
  while (block != nullptr) std::free(std::exchange(block, block->previous));
}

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

void* ByteBuffer::side_allocate(std::size_t count) {
  count = (count + 15) & ~std::size_t{15};
  if (side_ == nullptr || side_->capacity - side_->used < count) {
    std::size_t capacity = side_ != nullptr ? side_->capacity : std::max<std::size_t>(size_, 256);
    if (capacity < count) capacity = count;
    // Pages are only touched as the tree grows into them: the room costs address space.
    void* memory = std::malloc(SideBlock::header_size + capacity);
    if (memory == nullptr) throw std::bad_alloc();
    auto* block = static_cast<SideBlock*>(memory);
    block->previous = side_;
    block->capacity = capacity;
    block->used = 0;
    prefer_huge_pages(block->bytes(), capacity);
    side_ = block;
  }
  void* room = side_->bytes() + side_->used;
  side_->used += count;
  return room;
}
