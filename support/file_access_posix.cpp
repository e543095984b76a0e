#include <fcntl.h>

#include <cstring>

#include "support/file_access.hpp"

int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

std::string native_path(std::string path) { return path; }

std::string write_error_text(int error_number) { return std::strerror(error_number); }
