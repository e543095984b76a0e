#pragma once
// Regular-expression search over the text files of the home.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

inline constexpr std::size_t max_search_matches = 200;
/// Larger files are not searched.
inline constexpr std::uintmax_t max_searched_file_size = 16u << 20;

struct SearchMatch {
  std::string file;    // relative to the home
  long long line = 0;  // 1-based
  std::string text;    // without the line end
};

struct SearchResult {
  std::vector<SearchMatch> matches;
  bool truncated = false;  // more matches exist than were returned
};

/// Searches the regular files below `home` (in sorted path order, not through symlinks,
/// not in `skipped_dir`, not files with NUL bytes or over the size limit) for lines where
/// the RE2 `pattern` matches. `glob` filters home-relative paths with fnmatch, where `*`
/// also matches "/". Throws ApiError 400 for an invalid pattern.
SearchResult search_files(const std::filesystem::path& home,
                          const std::filesystem::path& skipped_dir, const std::string& pattern,
                          const std::optional<std::string>& glob);

}  // namespace host
