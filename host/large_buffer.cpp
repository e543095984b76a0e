#include "large_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace host {

void reserve_large(std::string& text, std::size_t size) {
  text.reserve(size);
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  if (size < 2 * huge_page) return;
  // Only whole huge pages inside the fresh buffer; the advice is a hint, so its result
  // does not matter.
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t begin = (start + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (start + size) & ~(huge_page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace host
