#pragma once
#include <string_view>

/// `text` without leading and trailing ASCII whitespace (space, tab, line ends, VT, FF).
std::string_view trim_whitespace(std::string_view text);
