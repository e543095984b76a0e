#pragma once
// Secrets and unguessable names from the kernel's random source, and a comparison that
// does not leak how much of a secret matched.

#include <cstddef>
#include <string>
#include <string_view>

/// `byte_count` random bytes from getrandom(2), as lower-case hex.
std::string random_hex(std::size_t byte_count);

/// Equality whose time depends only on the lengths, not on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);
