/*
 * Builds the JSON body of a request from the command line. A builder returns a message at the
 * first problem it meets, else adds its members in turn, and body_or_fail then hands the body over
 * or ends the run. Text is checked as UTF-8 before it is given to checked_string.
 */
#include "commands/request_bodies.hpp"

#include <array>
#include <utility>

#include "client/host_protocol.hpp"
#include "commands/args.hpp"
#include "support/fail.hpp"
#include "support/utf8.hpp"

namespace {

BodyOutcome refusal(std::string message) { return BodyOutcome{{}, std::move(message)}; }

/// The message for text that is not UTF-8, or an empty text when it is.
std::string not_utf8(std::string_view text, std::string_view what) {
  if (is_valid_utf8(text)) return {};
  return "Error: " + std::string(what) + " is not valid UTF-8 text";
}

// Reads args[0] without asking, so a caller must first make sure that there is an argument.
BodyOutcome body_with_path(const ArgList& args) {
  if (std::string bad = not_utf8(args[0], "the path"); !bad.empty()) return refusal(bad);
  BodyOutcome outcome;
  outcome.body = JsonValue::object();
  outcome.body.add(member::path, JsonValue::checked_string(args[0]));
  return outcome;
}

}  // namespace

JsonValue body_or_fail(BodyOutcome outcome) {
  if (!outcome.error.empty()) fail(outcome.error);
  // A member of a parameter is not moved on return by itself; without std::move this would ask for
  // a copy.
  return std::move(outcome.body);
}

BodyOutcome path_body(const ArgList& args, std::string_view usage) {
  if (args.empty()) return refusal(std::string(usage));
  return body_with_path(args);
}

BodyOutcome write_body(JsonValue path_body, std::string_view content, std::string_view not_utf8) {
  // The path was checked when path_body made the body, so just the content is left to check.
  if (!is_valid_utf8(content)) return refusal(std::string(not_utf8));
  BodyOutcome outcome{std::move(path_body), {}};
  outcome.body.add(member::content, JsonValue::checked_string(content));
  return outcome;
}

BodyOutcome edit_body(const ArgList& args, std::string_view usage) {
  FlagLookup old_text = find_flag(args, "--old");
  FlagLookup new_text = find_flag(args, "--new");
  // Both flags being present also proves that `args` is not empty, which body_with_path relies on
  // below.
  if (!old_text.present || !new_text.present) return refusal(std::string(usage));
  // A flag that is present lacks a value just when it is the last argument, as in "notes.txt --new
  // b --old".
  if (!old_text.value) return refusal("Error: --old requires the text to replace");
  if (!new_text.value) return refusal("Error: --new requires the replacement text");
  if (std::string bad = not_utf8(*old_text.value, "the --old text"); !bad.empty())
    return refusal(bad);
  if (std::string bad = not_utf8(*new_text.value, "the --new text"); !bad.empty())
    return refusal(bad);

  BodyOutcome outcome = body_with_path(args);
  if (!outcome.error.empty()) return outcome;
  outcome.body.add(member::old_text, JsonValue::checked_string(*old_text.value));
  outcome.body.add(member::new_text, JsonValue::checked_string(*new_text.value));
  // Without the flag the member is left out, not sent as false.
  if (find_flag(args, "--all").present) {
    outcome.body.add(member::replace_all, JsonValue::boolean(true));
  }
  return outcome;
}

BodyOutcome search_body(const ArgList& args, std::string_view usage) {
  if (args.empty()) return refusal(std::string(usage));
  if (std::string bad = not_utf8(args[0], "the pattern"); !bad.empty()) return refusal(bad);
  BodyOutcome outcome;
  outcome.body = JsonValue::object();
  outcome.body.add(member::pattern, JsonValue::checked_string(args[0]));
  // A "--glob" that ends the arguments has no value and is ignored; the search goes out without
  // it.
  if (FlagLookup glob = find_flag(args, "--glob"); glob.value) {
    if (std::string bad = not_utf8(*glob.value, "the glob"); !bad.empty()) return refusal(bad);
    outcome.body.add(member::glob, JsonValue::checked_string(*glob.value));
  }
  return outcome;
}

BodyOutcome changelog_body(const ArgList& args, std::string& limit_text) {
  BodyOutcome outcome;
  outcome.body = JsonValue::object();
  if (FlagLookup flag = find_flag(args, "--limit"); flag.value) {
    std::optional<std::string> literal = limit_literal(*flag.value);
    if (!literal) {
      return refusal("Error: --limit needs a whole number, not \"" + std::string(*flag.value) +
                     "\"");
    }
    // The text moves to the caller's string before the number is made from it, because the body
    // views it and `literal` ends with this block.
    limit_text = *std::move(literal);
    outcome.body.add(member::limit, JsonValue::number(limit_text));
  }
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> filters{
      {{"--file", member::file}, {"--source", member::source}, {"--op", member::op}}};
  // The array's order is the order of the members in the body. A filter flag that is absent or has
  // no value adds nothing, while text that is not UTF-8 refuses the whole body.
  for (const auto& [flag_word, name] : filters) {
    FlagLookup flag = find_flag(args, flag_word);
    if (!flag.value) continue;
    if (std::string bad = not_utf8(*flag.value, "the " + std::string(flag_word) + " value");
        !bad.empty()) {
      return refusal(bad);
    }
    outcome.body.add(name, JsonValue::checked_string(*flag.value));
  }
  return outcome;
}
