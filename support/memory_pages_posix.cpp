/*
 * Advises huge pages for the 2 MiB-aligned inside of a block, and leaves blocks under 8 MiB alone.
 */
#include <sys/mman.h>

#include <cstdint>

#include "support/memory_pages.hpp"

constexpr std::size_t huge_page = std::size_t{2} << 20;

void prefer_huge_pages(char* block, std::size_t size) {
  if (size < 4 * huge_page) return;
  // The start rounds up and the end down, so neighbouring memory is not touched: a block from 3 to
  // 13 MiB gives 4 to 12.
  auto first = (reinterpret_cast<std::uintptr_t>(block) + huge_page - 1) & ~(huge_page - 1);
  auto last = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(huge_page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
