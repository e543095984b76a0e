#include "support/memory_pages.hpp"

// Large pages on Windows need a privilege a user rarely holds: the block stays as it is.
void prefer_huge_pages(char*, std::size_t) {}
