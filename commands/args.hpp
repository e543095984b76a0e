#pragma once
#include <optional>
#include <string_view>

#include "client/json_value.hpp"
#include "commands/commands.hpp"

/// A flag's first occurrence anywhere in the arguments (also where another flag's
/// value stands) and the argument right after it.
struct FlagLookup {
  bool present = false;
  std::optional<std::string_view> value;  // nothing when the flag is the last argument
};
FlagLookup find_flag(const ArgList& args, std::string_view flag);

/// Ends the run with a diagnostic when `text` is not valid UTF-8; `what` names it.
void require_utf8(std::string_view text, std::string_view what);

/// The usual body of a command that names one file: {"path": args[0]}.
JsonValue path_body(const ArgList& args);
