#pragma once
// The `diff` member of write and edit answers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// Beyond these bounds a change gets no line diff: lines left to compare once the lines
/// both texts begin and end with are set aside (in each text), steps of the comparison,
/// and bytes of diff text.
inline constexpr std::size_t max_diff_lines = std::size_t{1} << 21;
inline constexpr std::size_t max_diff_work = 50'000'000;
inline constexpr std::size_t max_diff_bytes = std::size_t{8} << 20;

/// The number of lines in `text`; a last line without its newline counts.
std::size_t line_count(std::string_view text);

/// A unified diff of `old_text` against `new_text` with "a/" and "b/" labels and three
/// lines of context, without a line end after its last line; empty when the texts are
/// equal; nothing when the change is beyond the bounds above. Invalid UTF-8 in either text
/// shows as U+FFFD.
std::optional<std::string> unified_diff(std::string_view old_text, std::string_view new_text,
                                        std::string_view label);
