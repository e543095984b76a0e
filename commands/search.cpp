#include "client/api.hpp"
#include "client/host_api.hpp"
#include "commands/answer_values.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/listing.hpp"
#include "support/fail.hpp"
#include "support/output.hpp"

void cmd_search(const ArgList& args, std::string_view base_url, std::string_view token) {
  if (args.empty()) fail("Usage: dulma-api search <pattern> [--glob <glob>]");
  require_utf8(args[0], "the pattern");
  JsonValue body = JsonValue::object();
  body.add(member::pattern, JsonValue::string(args[0]));
  if (FlagLookup glob = find_flag(args, "--glob"); glob.value) {
    require_utf8(*glob.value, "the glob");
    body.add(member::glob, JsonValue::string(*glob.value));
  }

  ApiAnswer answer = api_call(base_url, token, operation::search, std::move(body));
  const JsonValue& result = answer_object(answer);
  auto matches = member_list(result, member::matches);
  if (!matches) unexpected_answer("\"matches\" is not an array");
  for (const JsonValue& match : *matches) {
    std::optional<std::string> line = match_line(match);
    if (!line) unexpected_answer("a match lacks \"file\", \"line\" or \"text\"");
    print_line(*line);
  }
  if (is_set(result.find(member::truncated))) {
    print_line("... (truncated at " + std::to_string(matches->size()) + " results)");
  } else if (matches->empty()) {
    print_line("No matches found.");
  }
}
