#pragma once
#include <string>
#include <string_view>

/// The help text, ending in one newline.
std::string help_text();

/// Whether `word`, as the first argument, asks for the help text.
bool is_help_word(std::string_view word);

/// The line that lists the command words after an unknown one.
std::string command_list();
