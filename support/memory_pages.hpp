#pragma once
#include <cstddef>

/// Asks the system for huge pages on the whole pages inside a big block, where it has them:
/// filling 100 MB then takes fifty page faults instead of twenty-five thousand.
void prefer_huge_pages(char* block, std::size_t size);
