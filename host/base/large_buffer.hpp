#pragma once
// Room for a large text, in huge pages where the kernel has them.

#include <cstddef>
#include <string>
#include <vector>

/// Asks the kernel to back the untouched buffer [data, data + bytes) with huge pages where
/// it allows: filling 64 MiB then takes 32 page faults instead of 16384, and on a virtual
/// machine those faults were most of the time a large write took.
void advise_huge_pages(const void* data, std::size_t bytes);

/// Reserves room for `size` bytes in `text`, in huge pages where it is large.
void reserve_large(std::string& text, std::size_t size);

/// Reserves room for `size` elements in `items`, in huge pages where it is large.
template <typename T>
void reserve_large(std::vector<T>& items, std::size_t size) {
  items.reserve(size);
  advise_huge_pages(items.data(), size * sizeof(T));
}
