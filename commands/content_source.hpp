#pragma once
#include <string_view>

#include "commands/commands.hpp"
#include "support/byte_buffer.hpp"

/// Turns CR LF and lone CR into LF, in place.
void normalize_line_ends(ByteBuffer& text);

/// The text that write sends, and the buffer that holds it when it was read.
struct Content {
  ByteBuffer storage;
  std::string_view text;
};

/// Gathers write's content: from the source after "--file" (line ends made LF), else
/// the second argument as it stands, else all of standard input as it stands. Any
/// failure ends the run before a request is made.
Content gather_content(const ArgList& args);
