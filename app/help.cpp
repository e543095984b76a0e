#include "app/help.hpp"

#include "build_info.hpp"

const std::string_view help_text =
    "dulma-api \u2014 Lightweight CLI for DULMA's safe file API.\n"
    "\n"
    "dulma-api " DULMA_VERSION " for " DULMA_PLATFORM
    ": a standalone executable that needs nothing else installed to run.\n"
    "Reads credentials from ./WHOAMI.md in the terminal home directory (written by DULMA on "
    "terminal connect).\n"
    "All file writes get automatic diff backup via DULMA's tavrin engine.\n"
    "\n"
    "Usage:\n"
    "    dulma-api write <path> <content>\n"
    "    dulma-api write <path> --file <source>\n"
    "    dulma-api edit <path> --old <text> --new <text> [--all]\n"
    "    dulma-api edit --json < payload.json\n"
    "    dulma-api restore <path>\n"
    "    dulma-api search <pattern> [--glob <glob>]\n"
    "    dulma-api read <path>\n"
    "    dulma-api changelog [--limit N] [--file <substr>] [--source <substr>] [--op "
    "write|edit|restore|append]\n"
    "    dulma-api status\n"
    "\n"
    "The --json flag reads the full payload from stdin as JSON, avoiding\n"
    "shell escaping issues with special characters like ! in code.\n"
    "\n"
    "Paths can be relative (resolved from terminal home) or absolute.\n"
    "Absolute paths outside terminal home require ~/.dulma/dev_key.\n";

bool is_help_word(std::string_view word) {
  return word == "-h" || word == "--help" || word == "help";
}
