#include <cstring>
#include <string_view>

#include "client/api_call.hpp"
#include "client/host_protocol.hpp"
#include "commands/answer_report.hpp"
#include "commands/args.hpp"
#include "commands/command_table.hpp"
#include "commands/commands.hpp"
#include "commands/request_bodies.hpp"
#include "json/json_reader.hpp"
#include "support/byte_order_mark.hpp"
#include "support/fail.hpp"
#include "support/standard_input.hpp"

namespace {

/// A byte-order mark before the payload (PowerShell 5.1 saves files with one) is not part of
/// its JSON text.
void drop_byte_order_mark(ByteBuffer& payload) {
  const std::string_view text = payload.view();
  const std::size_t mark = text.size() - without_byte_order_mark(text).size();
  if (mark == 0) return;
  std::memmove(payload.data(), payload.data() + mark, text.size() - mark);
  payload.resize(text.size() - mark);
}

/// The payload mode: the whole request comes as a JSON object on standard input, so
/// that no shell has to quote the texts.
void edit_from_payload(const Credentials& credentials) {
  ReadOutcome read = read_standard_input();
  if (!read.ok()) fail("Error: cannot read standard input: " + read.error);
  drop_byte_order_mark(read.bytes);
  JsonParse payload = parse_json_in_place(read.bytes);
  if (!payload.ok())
    fail("Error: the payload on standard input is not valid JSON: " + payload.error);
  if (payload.value.find(member::path) == nullptr ||
      payload.value.find(member::old_text) == nullptr) {
    fail("JSON must include 'path' and 'old' fields");
  }
  ApiAnswer answer = api_call(credentials, operation::edit, std::move(payload.value));
  print_result_report(answer_object(answer), true);
}

}  // namespace

void cmd_edit(const ArgList& args, const Credentials& credentials) {
  if (find_flag(args, "--json").present) return edit_from_payload(credentials);

  JsonValue body = body_or_fail(edit_body(args, usage_message(cmd_edit)));
  ApiAnswer answer = api_call(credentials, operation::edit, std::move(body));
  print_result_report(answer_object(answer), true);
}
