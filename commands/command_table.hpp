#pragma once
// The commands as rows: the words each answers to, its usage lines and its handler. The
// help's usage block, the list after an unknown word and every usage failure are made
// from these rows and nowhere else.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "commands/commands.hpp"

using CommandHandler = void (*)(const ArgList& args, const Credentials& credentials);

struct Command {
  std::string_view word;
  std::array<std::string_view, 2> usage;  // as printed; a command with one line leaves one empty
  CommandHandler handler;
  std::string_view other_word = {};  // a second word it answers to, if any
};

/// Every command, in the order the help lists them.
std::span<const Command> command_table();

/// The command that `word` names (exact, case-sensitive match), or nullptr.
const Command* find_command(std::string_view word);

/// The message of a usage failure of the command that `handler` runs: "Usage: " and its
/// first usage line, further lines lined up under it; no final newline.
std::string usage_message(CommandHandler handler);
