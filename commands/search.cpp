/*
 * Sends the pattern to the host and prints its matches one to a line, then a note if the list was
 * cut short or is empty. Lines go out as they are formatted, so a malformed match ends the run
 * after the earlier ones were printed.
 */
#include <string>

#include "client/api_call.hpp"
#include "client/host_protocol.hpp"
#include "commands/answer_report.hpp"
#include "commands/command_table.hpp"
#include "commands/commands.hpp"
#include "commands/is_set.hpp"
#include "commands/listing.hpp"
#include "commands/request_bodies.hpp"
#include "support/output.hpp"

void cmd_search(const ArgList& args, const Credentials& credentials) {
  JsonValue body = body_or_fail(search_body(args, usage_message(cmd_search)));
  ApiAnswer answer = api_call(credentials, operation::search, std::move(body));
  const JsonValue& result = answer_object(answer);
  auto matches = member_list(result, member::matches);
  if (!matches) unexpected_answer("\"matches\" is not an array");
  std::string line;
  for (const JsonValue& match : *matches) {
    if (!match_line(match, line)) unexpected_answer("a match lacks \"file\", \"line\" or \"text\"");
    print_line(line);
  }
  // Tested before emptiness, so that a truncated answer with no matches is not reported as "No
  // matches found."
  if (is_set(result.find(member::truncated))) {
    print_line("... (truncated at " + std::to_string(matches->size()) + " results)");
  } else if (matches->empty()) {
    print_line("No matches found.");
  }
}
