#pragma once
// Regular-expression search over the text files of the home.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/files/paths.hpp"

inline constexpr std::size_t max_search_matches = 200;
/// Larger files are not searched.
inline constexpr std::uintmax_t max_searched_file_size = 16u << 20;
/// A matching line is cut to at most this many bytes (at a character boundary).
inline constexpr std::size_t max_match_text = 1024;
/// The matches of one answer take at most this much JSON text.
inline constexpr std::size_t max_search_answer_bytes = 16u << 20;
/// Longer patterns are refused.
inline constexpr std::size_t max_pattern_size = 128 * 1024;

struct SearchMatch {
  std::string file;    // relative to the home
  long long line = 0;  // 1-based
  std::string text;    // without the line end, cut to max_match_text
};

struct SearchResult {
  std::vector<SearchMatch> matches;
  bool truncated = false;  // the search stopped, or left out files, before it had seen all
};

/// Searches the regular files below the home (in sorted path order, not through symlinks,
/// not in the host's state, not WHOAMI.md, temporary files, files with NUL bytes or over
/// the size limit) for lines where the RE2 `pattern` matches. `glob` filters home-relative
/// paths with fnmatch, where `*` also matches "/". Throws ApiError 400 for an invalid
/// pattern.
SearchResult search_files(const PathPolicy& paths, const std::string& pattern,
                          const std::optional<std::string>& glob);
