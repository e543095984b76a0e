#pragma once
// Room for a large text, in huge pages where the kernel has them.

#include <cstddef>
#include <string>

namespace host {

/// Reserves room for `size` bytes in `text`. A large buffer is backed by huge pages where
/// the kernel allows it: filling 64 MiB then takes 32 page faults instead of 16384, and on
/// a virtual machine those faults were most of the time a large write took.
void reserve_large(std::string& text, std::size_t size);

}  // namespace host
