#pragma once
// The `diff` member of write and edit answers.

#include <string>
#include <string_view>

namespace host {

/// A unified diff of `old_text` against `new_text` with "a/" and "b/" labels, without a line
/// end after its last line; empty when the texts are equal. Invalid UTF-8 in either text
/// shows as U+FFFD.
std::string unified_diff(std::string_view old_text, std::string_view new_text,
                         std::string_view label);

}  // namespace host
