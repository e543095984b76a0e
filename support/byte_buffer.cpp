#include "support/byte_buffer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "support/page_memory.hpp"

namespace {

/// Blocks of this many bytes in all live on whole pages, smaller ones on malloc.
bool on_pages(std::size_t bytes) { return bytes >= page_block_threshold; }

void* allocate_block(std::size_t bytes) {
  void* block = on_pages(bytes) ? allocate_pages(bytes) : std::malloc(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void free_block(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  if (on_pages(bytes)) {
    free_pages(block, bytes);
  } else {
    std::free(block);
  }
}

/// How many bytes a block asked for with `bytes` really holds.
std::size_t usable_size(std::size_t bytes) {
  return on_pages(bytes) ? usable_page_size(bytes) : bytes;
}

}  // namespace

/// A block of side storage. The heads live on the heap, apart from the bytes: a leak
/// checker sees the blocks from the buffer through them, never through pages of its own.
struct ByteBuffer::SideBlock {
  SideBlock* previous;
  char* bytes;
  std::size_t capacity;
  std::size_t used;
};

ByteBuffer::~ByteBuffer() { release(); }

void ByteBuffer::release() {
  if (data_ != nullptr) free_block(data_, capacity_ + tail_room);
  free_side_blocks(side_);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      side_(std::exchange(other.side_, nullptr)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    side_ = std::exchange(other.side_, nullptr);
  }
  return *this;
}

void ByteBuffer::free_side_blocks(SideBlock* block) {
  while (block != nullptr) {
    SideBlock* previous = block->previous;
    free_block(block->bytes, block->capacity);
    delete block;
    block = previous;
  }
}

void ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_ && data_ != nullptr) return;
  const std::size_t old_bytes = capacity_ + tail_room;
  const std::size_t bytes = usable_size(capacity + tail_room);
  void* grown = nullptr;
  if (data_ != nullptr && on_pages(old_bytes)) {
    grown = grow_pages(data_, old_bytes, bytes);
  } else if (on_pages(bytes)) {
    grown = allocate_pages(bytes);
    if (grown != nullptr && data_ != nullptr) {
      std::memcpy(grown, data_, size_);
      std::free(data_);
    }
  } else {
    grown = std::realloc(data_, bytes);
  }
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = bytes - tail_room;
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
  std::memset(data_ + size_, 0, tail_room);
  return data_;
}

void* ByteBuffer::side_allocate(std::size_t count) {
  count = (count + 7) & ~std::size_t{7};
  if (side_ == nullptr || side_->capacity - side_->used < count) {
    // A small first block: the trees of most answers are small, even of big ones (a file's
    // text). A tree that outgrows it is mostly a listing's, about as large as its text
    // (which may still be arriving: the room kept for it tells): the next block holds that
    // much, on huge pages, touched only as the tree grows.
    constexpr std::size_t first_block = 16 * 1024;
    std::size_t capacity =
        side_ != nullptr ? std::max(2 * side_->capacity, capacity_) : first_block;
    if (capacity < count) capacity = count;
    capacity = usable_size(capacity);
    auto* bytes = static_cast<char*>(allocate_block(capacity));
    side_ = new SideBlock{side_, bytes, capacity, 0};
  }
  void* room = side_->bytes + side_->used;
  side_->used += count;
  return room;
}
