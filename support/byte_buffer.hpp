#pragma once
#include <cstddef>
#include <string_view>

/// A growable byte buffer. Small buffers live on malloc; large ones on whole huge pages
/// (support/page_memory.hpp), where they grow by remapping their pages instead of copying
/// them, so reading 100 MB never needs twice the memory.
/// The bytes never move on a move of the buffer, so views into them stay valid.
/// There is always room for 64 bytes past the end: terminate() makes them NUL, so a scan
/// may load a vector's width past the last byte.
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
  /// How many bytes fit before the buffer must grow (and may move).
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

  /// Makes room for at least `capacity` bytes in all (plus the room after the end).
  void reserve(std::size_t capacity);
  /// Returns room for `count` more bytes after the end; commit() what was written.
  char* prepare(std::size_t count);
  void commit(std::size_t count) { size_ += count; }
  void append(std::string_view bytes);
  void resize(std::size_t size);
  /// Makes the 64 bytes after the last byte NUL (not counted in size()) and returns data().
  char* terminate();

  /// `count` bytes, 8-byte aligned (for pointers and sizes: a tree's values), that never
  /// move and are freed with the buffer.
  void* side_allocate(std::size_t count);

  /// The room after the end that terminate() clears.
  static constexpr std::size_t tail_room = 64;

 private:
  struct SideBlock;
  static void free_side_blocks(SideBlock* block);
  void release();
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;   // usable bytes, not counting the tail room
  SideBlock* side_ = nullptr;  // the newest block; each points to the one before
};
