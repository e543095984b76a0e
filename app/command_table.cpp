#include "app/command_table.hpp"

#include <array>
#include <utility>

namespace {

template <void (*handler)(const ArgList&, std::string_view, std::string_view)>
void with_arguments(const ArgList& args, const Credentials& credentials) {
  handler(args, credentials.base_url, credentials.token);
}

constexpr std::array<std::pair<std::string_view, CommandHandler>, 2> commands{{
    {"restore", with_arguments<cmd_restore>},
    {"read", with_arguments<cmd_read>},
}};

}  // namespace

CommandHandler find_command(std::string_view word) {
  for (const auto& [name, handler] : commands) {
    if (name == word) return handler;
  }
  return nullptr;
}
