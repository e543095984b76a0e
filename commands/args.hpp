#pragma once
#include <optional>
#include <string_view>

#include "commands/commands.hpp"

struct BodyOutcome;
class JsonValue;

/// A flag's first occurrence anywhere in the arguments (also where another flag's
/// value stands) and the argument right after it.
struct FlagLookup {
  bool present = false;
  std::optional<std::string_view> value;  // nothing when the flag is the last argument
};
FlagLookup find_flag(const ArgList& args, std::string_view flag);

/// The body, or the end of the run with the outcome's message.
JsonValue body_or_fail(BodyOutcome outcome);
