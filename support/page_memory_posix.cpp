#include <sys/mman.h>

#include <cstdint>

#include "support/page_memory.hpp"

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t small_page = 4096;

std::size_t round_up(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

/// `size` fresh bytes (whole small pages) that start on a huge page boundary: a huge page
/// more is mapped, and what lies outside the aligned part is given back.
void* map_aligned(std::size_t size) {
  std::size_t mapped = size + huge_page;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = round_up(start, huge_page);
  if (aligned > start) ::munmap(raw, aligned - start);
  std::size_t after = mapped - (aligned - start) - size;
  auto* block = reinterpret_cast<char*>(aligned);
  if (after > 0) ::munmap(block + size, after);
  // Where the system gives huge pages only on request, this is the request.
  ::madvise(block, size, MADV_HUGEPAGE);
  return block;
}

}  // namespace

std::size_t usable_page_size(std::size_t size) {
  // The whole huge pages of a block are huge pages. What is left at its end becomes one more
  // when it would fill more than half of it; else it comes in small pages: a block touched
  // to its end then holds less than half a huge page more than it needs, and costs less
  // than half a huge page's worth of small faults.
  if (size % huge_page > huge_page / 2) return round_up(size, huge_page);
  return round_up(size, small_page);
}

void* allocate_pages(std::size_t size) { return map_aligned(usable_page_size(size)); }

void* grow_pages(void* block, std::size_t old_size, std::size_t size) {
  old_size = usable_page_size(old_size);
  size = usable_page_size(size);
  if (size <= old_size) return block;
  // The old pages are moved, not copied, to the start of a fresh aligned block, which
  // keeps them on huge pages.
  void* target = map_aligned(size);
  if (target == nullptr) return nullptr;
  void* moved = ::mremap(block, old_size, old_size, MREMAP_MAYMOVE | MREMAP_FIXED, target);
  if (moved == MAP_FAILED) {
    ::munmap(target, size);
    return nullptr;
  }
  return moved;
}

void free_pages(void* block, std::size_t size) { ::munmap(block, usable_page_size(size)); }
