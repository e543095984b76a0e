#include "client/api_call.hpp"
#include "client/host_protocol.hpp"
#include "commands/answer_report.hpp"
#include "commands/command_table.hpp"
#include "commands/commands.hpp"
#include "commands/content_source.hpp"
#include "commands/request_bodies.hpp"

void cmd_write(const ArgList& args, const Credentials& credentials) {
  // The path is checked before any content is read: a bad one need not wait for stdin.
  JsonValue body = body_or_fail(path_body(args, usage_message(cmd_write)));
  Content content = gather_content(plan_content(args));
  body = body_or_fail(write_body(std::move(body), content.text, content.not_utf8));
  ApiAnswer answer = api_call(credentials, operation::write, std::move(body));
  print_result_report(answer_object(answer), true);
}
