/*
 * Asks the host for changelog entries and prints them one to a line, then a closing count. The
 * body is built, sent and its answer checked in turn, and a failure at any of these steps ends the
 * run.
 */
#include <string>

#include "client/api_call.hpp"
#include "client/display_text.hpp"
#include "client/host_protocol.hpp"
#include "commands/answer_report.hpp"
#include "commands/commands.hpp"
#include "commands/listing.hpp"
#include "commands/request_bodies.hpp"
#include "support/output.hpp"

void cmd_changelog(const ArgList& args, const Credentials& credentials) {
  // The body views this text, so it must live until the call is done.
  std::string limit_text;
  JsonValue body = body_or_fail(changelog_body(args, limit_text));
  ApiAnswer answer = api_call(credentials, operation::changelog, std::move(body));
  const JsonValue& result = answer_object(answer);
  auto entries = member_list(result, member::entries);
  if (!entries) unexpected_answer("\"entries\" is not an array");
  if (entries->empty()) {
    print_line("No changelog entries found.");
    return;
  }
  std::string line;
  for (const JsonValue& entry : *entries) {
    if (!entry_line(entry, line))
      unexpected_answer("an entry lacks \"ts\", \"op\" or \"file\", or its \"op\" is not text");
    print_line(line);
  }
  const JsonValue* count = result.find(member::count);
  print_line("");
  print("(");
  // The host's own count is preferred; the number of entries received stands in when it is absent.
  print(count != nullptr ? display_text(*count) : std::to_string(entries->size()));
  print_line(" entries shown)");
}
