/*
 * Builds the help text and the one-line command list from command_table(), so both follow that
 * table's order and pick up a command added to it. The fixed text before and after the usage lines
 * lives here.
 */
#include "app/help.hpp"

#include "build_info.hpp"
#include "commands/command_table.hpp"

namespace {

// The version and platform macros must expand to string literals, since the pieces are joined at
// compile time.
constexpr std::string_view before_usage =
    "dulma-api \u2014 Lightweight CLI for DULMA's safe file API.\n"
    "\n"
    "dulma-api " DULMA_VERSION " for " DULMA_PLATFORM
    ": a standalone executable that needs nothing else installed to run.\n"
    "Reads credentials from ./WHOAMI.md in the terminal home directory (written by DULMA on "
    "terminal connect).\n"
    "All file writes get automatic diff backup via DULMA's tavrin engine.\n"
    "\n"
    "Usage:\n";

constexpr std::string_view after_usage =
    "\n"
    "The --json flag reads the full payload from stdin as JSON, avoiding\n"
    "shell escaping issues with special characters like ! in code.\n"
    "\n"
    "Paths can be relative (resolved from terminal home) or absolute.\n"
    "Absolute paths outside terminal home require ~/.dulma/dev_key.\n";

}  // namespace

std::string help_text() {
  std::string text(before_usage);
  for (const Command& command : command_table()) {
    for (std::string_view line : command.usage) {
      // An empty usage entry adds nothing, not even an indented blank line.
      if (line.empty()) continue;
      text += "    ";
      text += line;
      text += '\n';
    }
  }
  text += after_usage;
  return text;
}

bool is_help_word(std::string_view word) {
  return word == "-h" || word == "--help" || word == "help";
}

std::string command_list() {
  std::string list = "Commands:";
  // Only the first word follows a bare space: "write" and "edit" give "Commands: write, edit".
  std::string_view separator = " ";
  for (const Command& command : command_table()) {
    list += separator;
    list += command.word;
    separator = ", ";
  }
  return list;
}
