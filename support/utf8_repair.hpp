#pragma once
#include <string>
#include <string_view>

/// `text` with each ill-formed piece (the longest start of a sequence that cannot be
/// completed, or a stray byte) replaced by U+FFFD; well-formed text comes back unchanged.
std::string replace_invalid_utf8(std::string_view text);
