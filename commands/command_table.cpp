/*
 * Holds the commands in one constant table, which is searched by word to find what to run and by
 * handler to build a usage message. A command can thus ask for its own usage text by passing its
 * function, without knowing its word.
 */
#include "commands/command_table.hpp"

namespace {

/// status takes no arguments: any after its word are ignored.
void status_ignoring_arguments(const ArgList&, const Credentials& credentials) {
  cmd_status(credentials);
}

constexpr Command commands[] = {
    {"write",
     {"dulma-api write <path> <content>", "dulma-api write <path> --file <source>"},
     cmd_write},
    {"edit",
     {"dulma-api edit <path> --old <text> --new <text> [--all]",
      "dulma-api edit --json < payload.json"},
     cmd_edit},
    {"restore", {"dulma-api restore <path>"}, cmd_restore},
    {"search", {"dulma-api search <pattern> [--glob <glob>]"}, cmd_search},
    {"read", {"dulma-api read <path>"}, cmd_read},
    {"changelog",
     {"dulma-api changelog [--limit N] [--file <substr>] [--source <substr>] [--op "
      "write|edit|restore|append]"},
     cmd_changelog,
     "log"},
    {"status", {"dulma-api status"}, status_ignoring_arguments},
};

}  // namespace

std::span<const Command> command_table() { return commands; }

const Command* find_command(std::string_view word) {
  for (const Command& command : commands) {
    // The emptiness test keeps an empty word from matching the rows that have no second word.
    if (word == command.word || (!command.other_word.empty() && word == command.other_word)) {
      return &command;
    }
  }
  return nullptr;
}

std::string usage_message(CommandHandler handler) {
  std::string message;
  for (const Command& command : commands) {
    // Handlers are compared by address, so status is found by its wrapper in the table, not by
    // cmd_status.
    if (command.handler != handler) continue;
    for (std::string_view line : command.usage) {
      if (line.empty()) continue;
      // The seven spaces are as wide as "Usage: ", which puts a second line under the first.
      message += message.empty() ? "Usage: " : "\n       ";
      message += line;
    }
  }
  return message;
}
