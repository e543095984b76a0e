#include <windows.h>

#include <cstring>

#include "support/page_memory.hpp"

// Large pages on Windows need a privilege a user rarely holds: blocks come on small pages,
// straight from the system all the same, and read as zero until written.

namespace {

constexpr std::size_t small_page = 4096;

}  // namespace

std::size_t usable_page_size(std::size_t size) {
  return (size + small_page - 1) / small_page * small_page;
}

void* allocate_pages(std::size_t size) {
  return VirtualAlloc(nullptr, usable_page_size(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* grow_pages(void* block, std::size_t old_size, std::size_t size) {
  old_size = usable_page_size(old_size);
  if (usable_page_size(size) <= old_size) return block;
  void* grown = allocate_pages(size);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, old_size);
  free_pages(block, old_size);
  return grown;
}

void free_pages(void* block, std::size_t) { VirtualFree(block, 0, MEM_RELEASE); }
