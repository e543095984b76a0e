/*
 * Walks a folder for regular files, sorts their relative paths and tests each file line by line
 * against one RE2 pattern. Pattern and glob are checked before the walk, so a bad request never
 * touches the disk. Files that cannot be read are passed over, and the search ends early once the
 * result list overflows.
 */
#include "search.hpp"

#include <fnmatch.h>
#include <re2/re2.h>

#include <algorithm>
#include <string_view>
#include <system_error>

#include "api_error.hpp"
#include "file_store.hpp"
#include "utf8.hpp"

namespace fs = std::filesystem;

namespace host {
namespace {

// An error in the walk itself ends it without a throw: the files found up to then are still
// returned.
std::vector<std::string> candidate_files(const fs::path& home, const fs::path& skipped_dir) {
  std::vector<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator it(home, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    if (entry.path() == skipped_dir) {
      // Skipping the entry alone would still let the walk descend into it.
      it.disable_recursion_pending();
      continue;
    }
    std::error_code status_error;
    // symlink_status: a symlink could lead out of the home, so links are never followed.
    if (!fs::is_regular_file(entry.symlink_status(status_error))) continue;
    if (entry.file_size(status_error) > max_searched_file_size || status_error) continue;
    files.push_back(entry.path().lexically_relative(home).native());
  }
  // Directory order is unspecified; sorting makes it repeatable which matches fit under the cap.
  std::sort(files.begin(), files.end());
  return files;
}

/// Adds the matching lines of `text`; false once the list is full and one more was found.
bool collect_matches(const RE2& pattern, const std::string& file, std::string_view text,
                     SearchResult& result) {
  long long number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!RE2::PartialMatch(line, pattern)) continue;
    // Tested before adding: exactly 200 matches leave `truncated` false, the 201st sets it and is
    // dropped.
    if (result.matches.size() == max_search_matches) {
      result.truncated = true;
      return false;
    }
    result.matches.push_back({to_valid_utf8(file), number, to_valid_utf8(line)});
  }
  return true;
}

}  // namespace

SearchResult search_files(const fs::path& home, const fs::path& skipped_dir,
                          const std::string& pattern, const std::optional<std::string>& glob) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 regex(pattern, options);
  if (!regex.ok()) throw ApiError(400, "Invalid pattern: " + regex.error());
  if (glob && glob->find('\0') != std::string::npos)
    throw ApiError(400, "Globs must not contain NUL characters");

  SearchResult result;
  for (const std::string& file : candidate_files(home, skipped_dir)) {
    if (glob && ::fnmatch(glob->c_str(), file.c_str(), 0) != 0) continue;
    std::optional<std::string> text;
    try {
      text = read_file_if_exists(home / file, file);
    } catch (const ApiError&) {
      continue;  // unreadable or changed since the walk: not searched
    }
    if (!text || text->find('\0') != std::string::npos) continue;
    if (!collect_matches(regex, file, *text, result)) break;
  }
  return result;
}

}  // namespace host
