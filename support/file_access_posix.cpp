/*
 * Opens files with plain open and returns paths unchanged, as "/" is already the system's
 * separator.
 */
#include <fcntl.h>

#include "support/file_access.hpp"

int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

std::string native_path(std::string path) { return path; }
