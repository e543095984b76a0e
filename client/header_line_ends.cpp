/*
 * Keeps its line state between calls, so CR and LF may arrive in separate pieces.
 */
#include "client/header_line_ends.hpp"

bool HeaderLineEnds::take(std::string_view bytes) {
  for (char byte : bytes) {
    if (header_ended_) return true;
    if (byte == '\n') {
      if (!after_cr_) return false;
      // Length 1 is the CR alone: an empty line.
      header_ended_ = lines_ > 0 && line_length_ == 1;
      ++lines_;
      line_length_ = 0;
    } else {
      ++line_length_;
    }
    after_cr_ = byte == '\r';
  }
  return true;
}
