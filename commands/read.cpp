#include "client/api_call.hpp"
#include "client/display_text.hpp"
#include "client/host_protocol.hpp"
#include "commands/answer_report.hpp"
#include "commands/command_table.hpp"
#include "commands/commands.hpp"
#include "commands/request_bodies.hpp"
#include "support/output.hpp"

void cmd_read(const ArgList& args, const Credentials& credentials) {
  JsonValue body = body_or_fail(path_body(args, usage_message(cmd_read)));
  ApiAnswer answer = api_call(credentials, operation::read, std::move(body));
  // The text goes out exactly as the host holds it: no newline is added.
  if (const JsonValue* content = answer_object(answer).find(member::content)) {
    if (content->is_string()) {
      print(content->text());
    } else {
      print(display_text(*content));
    }
  }
}
