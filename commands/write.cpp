#include "client/api.hpp"
#include "client/host_api.hpp"
#include "commands/answer_values.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/content_source.hpp"
#include "commands/result_report.hpp"
#include "support/fail.hpp"

void cmd_write(const ArgList& args, std::string_view base_url, std::string_view token) {
  if (args.empty()) {
    fail("Usage: dulma-api write <path> <content>\n"
         "       dulma-api write <path> --file <source>");
  }
  JsonValue body = path_body(args);
  Content content = gather_content(args);
  body.add(member::content, JsonValue::string(content.text));
  ApiAnswer answer = api_call(base_url, token, operation::write, std::move(body));
  print_result_report(answer_object(answer), true);
}
