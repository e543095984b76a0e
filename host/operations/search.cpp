/*
 * Finds the lines of the home's files that match a regular expression. The pattern and the glob
 * are checked first, then a walk over the home reads one file at a time and gives its text to a
 * collector. The collector's answer travels back through the walk's callback: true goes on to the
 * next file, false ends the walk.
 */
#include "host/operations/search.hpp"

#include <fnmatch.h>
#include <re2/re2.h>

#include <string_view>

#include "host/base/api_error.hpp"
#include "host/base/json_io.hpp"
#include "host/base/utf8.hpp"
#include "host/files/file_store.hpp"
#include "host/files/home_walk.hpp"

namespace {

// Steps back over UTF-8 continuation bytes so that no character is split. If a three-byte
// character starts at byte 1023, byte 1024 is a continuation byte, `end` drops to 1023 and the
// whole character is left out.
std::string_view cut(std::string_view line) {
  if (line.size() <= max_match_text) return line;
  std::size_t end = max_match_text;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

// Gathers matches across files and keeps the running size of the answer. It holds a reference to
// the pattern, which must outlive it.
class Collector {
 public:
  explicit Collector(const RE2& pattern) : pattern_(pattern) {}

  /// Adds the matching lines of `text`; false once the answer is full and more was found.
  bool add(const std::string& file, std::string_view text) {
    long long number = 0;
    while (!text.empty()) {
      ++number;
      const std::size_t newline = text.find('\n');
      std::string_view line = text.substr(0, newline);
      text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
      // Removed before matching, so `$` also works on lines that end in CR LF.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!RE2::PartialMatch(line, pattern_)) continue;
      SearchMatch match{to_valid_utf8(file), number, to_valid_utf8(cut(line))};
      const std::size_t size = json_string_size(match.file) + json_string_size(match.text) + 64;
      // Checked before adding: exactly 200 matches are not truncated, a 201st is.
      if (result.matches.size() == max_search_matches || bytes_ + size > max_search_answer_bytes) {
        result.truncated = true;
        return false;
      }
      bytes_ += size;
      result.matches.push_back(std::move(match));
    }
    return true;
  }

  SearchResult result;

 private:
  const RE2& pattern_;
  std::size_t bytes_ = 0;
};

}  // namespace

SearchResult search_files(const PathPolicy& paths, const std::string& pattern,
                          const std::optional<std::string>& glob) {
  // As long as one command-line argument may be; RE2 would take many times a longer
  // pattern's size in memory before it could refuse it as too large.
  if (pattern.size() > max_pattern_size) {
    throw ApiError(400,
                   "Invalid pattern: longer than " + std::to_string(max_pattern_size) + " bytes");
  }
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 regex(pattern, options);
  if (!regex.ok()) throw ApiError(400, "Invalid pattern: " + regex.error());
  // fnmatch takes a C string and would silently ignore what follows a NUL.
  if (glob && glob->find('\0') != std::string::npos)
    throw ApiError(400, "Globs must not contain NUL characters");

  Collector collector(regex);
  const bool complete =
      walk_home(paths.home_fd.get(), paths.state_ids, [&](const WalkedFile& file) {
        if (is_temporary_name(file.name) || file.relative == whoami_name) return true;
        if (glob && ::fnmatch(glob->c_str(), file.relative.c_str(), 0) != 0) return true;
        std::optional<FileText> text;
        try {
          text = read_regular_file(file.folder, file.name, file.relative, max_searched_file_size);
        } catch (const ApiError&) {
          return true;  // too large, unreadable or no longer a regular file: not searched
        }
        if (!text || text->text.find('\0') != std::string::npos) return true;
        return collector.add(file.relative, text->text);
      });
  if (!complete) collector.result.truncated = true;
  // A member is not moved implicitly on return; without std::move the matches would be copied.
  return std::move(collector.result);
}
