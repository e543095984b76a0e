#pragma once
#include <string_view>

#include "commands/request_bodies.hpp"
#include "support/byte_buffer.hpp"

/// Turns CR LF and lone CR into LF, in place.
void normalize_line_ends(ByteBuffer& text);

/// The text that write sends, and the buffer that holds it when it was read.
struct Content {
  ByteBuffer storage;
  std::string_view text;
};

/// Gathers write's content as planned: a source file's text with its line ends made
/// LF, the argument, or all of standard input as it stands. Any failure ends the run.
Content gather_content(const ContentPlan& plan);
