#include "host/base/large_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>

void advise_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  if (bytes < 2 * huge_page) return;
  // Only whole huge pages inside the buffer; the advice is a hint, so its result does not
  // matter.
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (start + bytes) & ~(huge_page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void reserve_large(std::string& text, std::size_t size) {
  text.reserve(size);
  advise_huge_pages(text.data(), size);
}
