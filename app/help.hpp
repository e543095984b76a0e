#pragma once
#include <string_view>

/// The help text, ending in one newline.
extern const std::string_view help_text;

/// Whether `word`, as the first argument, asks for the help text.
bool is_help_word(std::string_view word);
