#pragma once
#include <string>
#include <string_view>

#include "commands/commands.hpp"
#include "support/byte_buffer.hpp"
#include "support/mapped_file.hpp"

/// Where write's content comes from.
struct ContentPlan {
  enum class From { source_file, argument, standard_input } from = From::standard_input;
  std::string_view text;  // the source path, or the content itself
  std::string error;      // empty when the arguments are good
};
/// The source after "--file" first, then the second argument, then standard input.
ContentPlan plan_content(const ArgList& args);

/// Turns CR LF and lone CR into LF, in place.
void normalize_line_ends(ByteBuffer& text);

/// The text that write sends, and what holds it: a buffer it was read into, or the
/// file itself mapped into memory.
struct Content {
  ByteBuffer storage;
  MappedFile mapping;
  std::string_view text;
  std::string not_utf8;  // the message for text that is not UTF-8, naming its source
};

/// Gathers write's content as planned: a source file's text with its line ends made
/// LF, the argument, or all of standard input as it stands. A failure to read ends the
/// run; the text is not checked here (write_body does that, once).
Content gather_content(const ContentPlan& plan);
