#pragma once
#include <cstddef>
#include <string_view>

/// Follows the bytes of an answer's header line by line, as they arrive, to catch a line
/// that ends in a bare LF: the parser takes only CR LF, and would wait for one that never
/// comes. Bytes after the empty line that ends the header are not looked at.
class HeaderLineEnds {
 public:
  /// Takes the next bytes; false once a line has ended in LF without CR.
  bool take(std::string_view bytes);
  /// Whether the first line, the status line, is complete.
  bool status_line_ended() const { return lines_ > 0; }

 private:
  std::size_t lines_ = 0;
  std::size_t line_length_ = 0;  // bytes of the current line so far, a CR included
  bool after_cr_ = false;
  bool header_ended_ = false;
};
