#include "support/byte_buffer.hpp"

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

void ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_ && data_ != nullptr) return;
  void* grown = std::realloc(data_, capacity + 1);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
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
