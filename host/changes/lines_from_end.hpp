#pragma once
// The lines of a file read from its end in blocks, so that finding the latest ones costs a
// block and a line of memory, whatever the file's size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class LinesFromEnd {
 public:
  /// The first `size` bytes of the file open as `fd`; lines over `max_line` bytes are passed
  /// over without being held. `shown` names the file in errors.
  LinesFromEnd(int fd, std::uint64_t size, std::size_t max_line, std::string shown);

  /// The line before the one given last (the last line at first), without its newline;
  /// nothing once the start is reached. Valid until the next call. Throws ApiError 500 when
  /// the file cannot be read.
  std::optional<std::string_view> previous();

 private:
  /// Puts the block before what is held in front of it; false at the start of the file.
  bool read_block();

  int fd_;
  std::uint64_t offset_;  // where in the file `held_` starts
  std::size_t max_line_;
  std::string shown_;
  std::string held_;  // bytes not given yet, from offset_; ends where the last given line began
  std::size_t given_from_;  // start of the line given last, to be cut from held_
  std::string block_;       // the block being read
};
