#include "client/api.hpp"
#include "client/host_api.hpp"
#include "commands/answer_values.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/request_bodies.hpp"
#include "commands/result_report.hpp"

void cmd_restore(const ArgList& args, std::string_view base_url, std::string_view token) {
  JsonValue body = body_or_fail(path_body(args, "Usage: dulma-api restore <path>"));
  ApiAnswer answer = api_call(base_url, token, operation::restore, std::move(body));
  print_result_report(answer_object(answer), false);
}
