/*
 * Chooses and loads the text that write sends. The plan is made from the arguments alone;
 * gathering then acts on it and ends the run on a bad plan or a failed read. Files and standard
 * input share one reader, which maps a big regular file or else fills a buffer, and leaves `text`
 * viewing whichever holds the bytes.
 */
#include "commands/content_source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands/args.hpp"
#include "support/fail.hpp"
#include "support/file_access.hpp"
#include "support/read_whole.hpp"
#include "support/standard_input.hpp"
#include "support/utf8.hpp"

ContentPlan plan_content(const ArgList& args) {
  ContentPlan plan;
  if (FlagLookup source = find_flag(args, "--file"); source.present) {
    // The plan still names a source file, with an empty path; gather_content looks at the error
    // before it opens anything.
    if (!source.value) plan.error = "Error: --file requires a source path";
    plan.from = ContentPlan::From::source_file;
    plan.text = source.value.value_or("");
  } else if (args.size() >= 2) {
    plan.from = ContentPlan::From::argument;
    plan.text = args[1];
  }
  return plan;
}

void normalize_line_ends(ByteBuffer& text) {
  if (text.empty()) return;
  char* begin = text.data();
  char* end = begin + text.size();
  auto* cr = static_cast<char*>(std::memchr(begin, '\r', text.size()));
  if (cr == nullptr) return;
  // Each step writes one byte and reads one or two, so the output cannot overtake the input in the
  // shared buffer. "a\r\n\rb" becomes "a\n\nb": five bytes shrink to four, and what precedes the
  // first CR is not touched.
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

/// Below this size a file is simply read: mapping costs more than it saves.
constexpr std::size_t map_threshold = 1 << 20;

/// Maps a big regular file that is read from its start; false for anything else.
bool map_whole_file(int fd, MappedFile& mapping) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  auto size = static_cast<std::size_t>(info.st_size);
  // The mapping covers the file from its first byte, so a descriptor that was already partly read
  // must go through the buffer, or consumed bytes would come back.
  if (size < map_threshold || ::lseek(fd, 0, SEEK_CUR) != 0) return false;
  return mapping.map(fd, size);
}

/// Reads all of `fd` into `content` with `read_all`, or maps it where that is cheaper and the
/// text may be sent as it lies (`keep` says whether it may).
std::string read_into(int fd, Content& content, bool (*keep)(std::string_view),
                      ReadOutcome (*read_all)(int)) {
  if (map_whole_file(fd, content.mapping) && keep(content.mapping.view())) {
    content.text = content.mapping.view();
    return {};
  }
  // Drops a mapping whose text was refused, so that an empty mapping view tells from_source to
  // look in `storage`.
  content.mapping = MappedFile();
  ReadOutcome read = read_all(fd);
  if (!read.ok()) return read.error;
  content.storage = std::move(read.bytes);
  content.text = content.storage.view();
  return {};
}

ReadOutcome read_all_of_standard_input(int) { return read_standard_input(); }

bool has_no_carriage_return(std::string_view text) {
  return std::memchr(text.data(), '\r', text.size()) == nullptr;
}

// Standard input is sent as it stands, CR included, so a mapping of it is kept whatever it holds.
bool any_text(std::string_view) { return true; }

Content from_source(std::string_view source) {
  std::string path(source);
  Content content;
  int fd = open_for_reading(path);
  if (fd < 0) fail("Error reading " + path + ": " + std::strerror(errno));
  // A mapped file is used only when its line ends need no change.
  std::string error = read_into(fd, content, has_no_carriage_return, read_whole_descriptor);
  ::close(fd);
  if (!error.empty()) fail("Error reading " + path + ": " + error);
  content.not_utf8 = "Error reading " + path + ": the file is not valid UTF-8 text";
  // Normalizing can shorten the buffer, so `text` is taken again afterwards; the earlier view
  // would keep the old length.
  if (content.mapping.view().empty()) {
    normalize_line_ends(content.storage);
    content.text = content.storage.view();
  }
  return content;
}

Content from_standard_input() {
  Content content;
  std::string error = read_into(STDIN_FILENO, content, any_text, read_all_of_standard_input);
  if (!error.empty()) fail("Error: cannot read standard input: " + error);
  content.not_utf8 = "Error: standard input is not valid UTF-8 text";
  return content;
}

}  // namespace

Content gather_content(const ContentPlan& plan) {
  if (!plan.error.empty()) fail(plan.error);
  switch (plan.from) {
    case ContentPlan::From::source_file:
      return from_source(plan.text);
    case ContentPlan::From::argument: {
      Content content;
      content.text = plan.text;
      content.not_utf8 = "Error: the content is not valid UTF-8 text";
      return content;
    }
    case ContentPlan::From::standard_input:
      break;
  }
  return from_standard_input();
}
