#pragma once
// Big blocks of memory straight from the system, on huge pages where it has them. Every
// page a process touches for the first time costs a fault and the kernel's zeroing of it;
// on a virtual machine a fault can cost several microseconds. A block taken here starts on
// a huge page boundary and asks for huge pages, so 100 MB of answer fills in fifty faults
// instead of twenty-five thousand; only what is left after its last whole huge page comes
// in small pages.

#include <cstddef>
#include <new>

/// Blocks at least this large are worth whole huge pages.
inline constexpr std::size_t page_block_threshold = std::size_t{1} << 20;

/// A block of at least `size` bytes (rounded up: usable_page_size() tells how much), or
/// nullptr when the system has no memory for it. Its bytes read as zero until written.
void* allocate_pages(std::size_t size);
/// How many bytes a block asked for with `size` really holds.
std::size_t usable_page_size(std::size_t size);
/// The block grown to at least `size` bytes, its bytes kept; it may move. nullptr when it
/// cannot grow (the old block is then still there).
void* grow_pages(void* block, std::size_t old_size, std::size_t size);
void free_pages(void* block, std::size_t size);

/// An allocator for containers that may grow large (the parser's stacks): once they do,
/// their storage lies on whole huge pages.
template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class Other>
  explicit PageAllocator(const PageAllocator<Other>&) {}

  T* allocate(std::size_t count) {
    std::size_t size = count * sizeof(T);
    void* block = size >= page_block_threshold ? allocate_pages(size) : ::operator new(size);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t count) {
    std::size_t size = count * sizeof(T);
    if (size >= page_block_threshold) {
      free_pages(block, size);
    } else {
      ::operator delete(block);
    }
  }
  bool operator==(const PageAllocator&) const = default;
};
