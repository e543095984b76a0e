#include "client/api.hpp"
#include "client/host_api.hpp"
#include "commands/answer_values.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/result_report.hpp"
#include "support/fail.hpp"

void cmd_restore(const ArgList& args, std::string_view base_url, std::string_view token) {
  if (args.empty()) fail("Usage: dulma-api restore <path>");
  ApiAnswer answer = api_call(base_url, token, operation::restore, path_body(args));
  print_result_report(answer_object(answer), false);
}
