#include "commands/args.hpp"

#include "commands/request_bodies.hpp"
#include "support/fail.hpp"

FlagLookup find_flag(const ArgList& args, std::string_view flag) {
  FlagLookup lookup;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != flag) continue;
    lookup.present = true;
    if (i + 1 < args.size()) lookup.value = args[i + 1];
    break;
  }
  return lookup;
}

JsonValue body_or_fail(BodyOutcome outcome) {
  if (!outcome.problem.empty()) fail(outcome.problem);
  return std::move(outcome.body);
}
