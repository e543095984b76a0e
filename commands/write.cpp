#include "client/api.hpp"
#include "client/host_api.hpp"
#include "commands/answer_values.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/content_source.hpp"
#include "commands/request_bodies.hpp"
#include "commands/result_report.hpp"

void cmd_write(const ArgList& args, std::string_view base_url, std::string_view token) {
  // The path is checked before any content is read: a bad one need not wait for stdin.
  body_or_fail(path_body(args,
                         "Usage: dulma-api write <path> <content>\n"
                         "       dulma-api write <path> --file <source>"));
  Content content = gather_content(plan_content(args));
  JsonValue body = body_or_fail(write_body(args, content.text, content.not_utf8));
  ApiAnswer answer = api_call(base_url, token, operation::write, std::move(body));
  print_result_report(answer_object(answer), true);
}
