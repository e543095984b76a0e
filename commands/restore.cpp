/*
 * Sends the path to the host's restore operation and prints the message of its answer; a diff in
 * the answer is not shown.
 */
#include "client/api_call.hpp"
#include "client/host_protocol.hpp"
#include "commands/answer_report.hpp"
#include "commands/command_table.hpp"
#include "commands/commands.hpp"
#include "commands/request_bodies.hpp"

void cmd_restore(const ArgList& args, const Credentials& credentials) {
  JsonValue body = body_or_fail(path_body(args, usage_message(cmd_restore)));
  ApiAnswer answer = api_call(credentials, operation::restore, std::move(body));
  print_result_report(answer_object(answer), false);
}
