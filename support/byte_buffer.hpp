#pragma once
#include <cstddef>
#include <string_view>

/// A growable byte buffer on malloc/realloc. Large buffers grow by remapping their
/// pages instead of copying them, so reading 100 MB never needs twice the memory.
/// The bytes never move on a move of the buffer, so views into them stay valid.
/// There is always room for one byte past the end: terminate() puts a NUL there.
/// Side storage keeps what views the bytes (a parsed tree) for exactly as long.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

  /// Makes room for at least `capacity` bytes in all (plus the terminator).
  void reserve(std::size_t capacity);
  /// Returns room for `count` more bytes after the end; commit() what was written.
  char* prepare(std::size_t count);
  void commit(std::size_t count) { size_ += count; }
  void append(std::string_view bytes);
  void resize(std::size_t size);
  /// Puts a NUL after the last byte (not counted in size()) and returns data().
  char* terminate();

  /// `count` bytes, 16-byte aligned, that never move and are freed with the buffer. The
  /// first block holds as much as the buffer itself, so a parse mostly needs that one.
  void* side_allocate(std::size_t count);

 private:
  struct SideBlock;
  static void free_side_blocks(SideBlock* block);
  // The terminator, and room for a 16-byte aligned load that reads a little past it
  // (the JSON parser scans strings that way).
  static constexpr std::size_t tail_room = 16;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;   // usable bytes, not counting the terminator's room
  SideBlock* side_ = nullptr;  // the newest block; each points to the one before
};
