#pragma once
#include <string_view>

#include "app/credentials.hpp"
#include "commands/commands.hpp"

using CommandHandler = void (*)(const ArgList& args, const Credentials& credentials);

/// The handler of a command word (exact, case-sensitive match), or nullptr.
CommandHandler find_command(std::string_view word);

/// The line that lists the command words after an unknown one.
inline constexpr std::string_view command_list =
    "Commands: write, edit, restore, search, read, changelog, status";
