/*
 * Turns a command word into the function that runs it. The table's entries share one signature, so
 * a caller can invoke whatever it finds without knowing which command takes arguments; the
 * adapters unpack the credentials into base URL and token.
 */
#include "app/command_table.hpp"

#include <array>
#include <utility>

namespace {

template <void (*handler)(const ArgList&, std::string_view, std::string_view)>
void with_arguments(const ArgList& args, const Credentials& credentials) {
  handler(args, credentials.base_url, credentials.token);
}

void status_without_arguments(const ArgList&, const Credentials& credentials) {
  cmd_status(credentials.base_url, credentials.token);
}

// "log" is a second word for the changelog handler.
constexpr std::array<std::pair<std::string_view, CommandHandler>, 8> commands{{
    {"write", with_arguments<cmd_write>},
    {"edit", with_arguments<cmd_edit>},
    {"restore", with_arguments<cmd_restore>},
    {"search", with_arguments<cmd_search>},
    {"read", with_arguments<cmd_read>},
    {"changelog", with_arguments<cmd_changelog>},
    {"log", with_arguments<cmd_changelog>},
    {"status", status_without_arguments},
}};

}  // namespace

// Scans the table in order; an unlisted word gives nullptr, which callers must check before
// calling.
CommandHandler find_command(std::string_view word) {
  for (const auto& [name, handler] : commands) {
    if (name == word) return handler;
  }
  return nullptr;
}
