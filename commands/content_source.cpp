#include "commands/content_source.hpp"

#include <unistd.h>

#include <cstring>
#include <string>

#include "support/fail.hpp"
#include "support/read_whole.hpp"
#include "support/utf8.hpp"

void normalize_line_ends(ByteBuffer& text) {
  if (text.empty()) return;
  char* begin = text.data();
  char* end = begin + text.size();
  auto* cr = static_cast<char*>(std::memchr(begin, '\r', text.size()));
  if (cr == nullptr) return;
  char* out = cr;
  for (char* in = cr; in < end; ++in) {
    if (*in != '\r') {
      *out++ = *in;
      continue;
    }
    *out++ = '\n';
    if (in + 1 < end && in[1] == '\n') ++in;
  }
  text.resize(static_cast<std::size_t>(out - begin));
}

namespace {

Content from_source(std::string_view source) {
  std::string path(source);
  ReadOutcome read = read_whole_file(path.c_str());
  if (!read.ok()) fail("Error reading " + path + ": " + read.error);
  if (!is_valid_utf8(read.bytes.view())) {
    fail("Error reading " + path + ": the file is not valid UTF-8 text");
  }
  normalize_line_ends(read.bytes);
  Content content{std::move(read.bytes), {}};
  content.text = content.storage.view();
  return content;
}

Content from_standard_input() {
  ReadOutcome read = read_whole_descriptor(STDIN_FILENO);
  if (!read.ok()) fail("Error: cannot read standard input: " + read.error);
  if (!is_valid_utf8(read.bytes.view())) fail("Error: standard input is not valid UTF-8 text");
  Content content{std::move(read.bytes), {}};
  content.text = content.storage.view();
  return content;
}

}  // namespace

Content gather_content(const ContentPlan& plan) {
  if (!plan.problem.empty()) fail(plan.problem);
  switch (plan.from) {
    case ContentPlan::From::source_file:
      return from_source(plan.text);
    case ContentPlan::From::argument:
      return Content{{}, plan.text};
    case ContentPlan::From::standard_input:
      break;
  }
  return from_standard_input();
}
