#pragma once
// Reading the command line: flags and the values they take.

#include <optional>
#include <string>
#include <string_view>

#include "commands/commands.hpp"

/// A flag's first occurrence anywhere in the arguments (also where another flag's
/// value stands) and the argument right after it.
struct FlagLookup {
  bool present = false;
  std::optional<std::string_view> value;  // nothing when the flag is the last argument
};
FlagLookup find_flag(const ArgList& args, std::string_view flag);

/// The text of a "--limit" value as a JSON integer ("+5 " gives "5"); nothing when it is
/// not a whole number that fits in 64 bits.
std::optional<std::string> limit_literal(std::string_view text);
