#pragma once
#include <string>

#include "support/byte_buffer.hpp"

/// Outcome of reading a whole file or stream: the bytes, or why they could not be read.
struct ReadOutcome {
  ByteBuffer bytes;
  std::string error;     // empty on success, else the system's description
  int error_number = 0;  // the errno value behind `error`
  bool ok() const { return error.empty(); }
};

/// Reads the whole file at `path` (UTF-8).
ReadOutcome read_whole_file(const std::string& path);
/// Reads everything from the open descriptor `fd` to its end.
ReadOutcome read_whole_descriptor(int fd);
