#include <unistd.h>

#include "client/api.hpp"
#include "client/host_api.hpp"
#include "client/json_reader.hpp"
#include "commands/answer_values.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/result_report.hpp"
#include "support/fail.hpp"
#include "support/read_whole.hpp"

namespace {

/// The payload mode: the whole request comes as a JSON object on standard input, so
/// that no shell has to quote the texts.
void edit_from_payload(std::string_view base_url, std::string_view token) {
  ReadOutcome read = read_whole_descriptor(STDIN_FILENO);
  if (!read.ok()) fail("Error: cannot read standard input: " + read.error);
  JsonParse payload = parse_json_in_place(read.bytes);
  if (!payload.ok()) fail("Error: the payload on standard input is not valid JSON: " + payload.error);
  if (payload.value.find(member::path) == nullptr || payload.value.find(member::old_text) == nullptr) {
    fail("JSON must include 'path' and 'old' fields");
  }
  ApiAnswer answer = api_call(base_url, token, operation::edit, std::move(payload.value));
  print_result_report(answer_object(answer), true);
}

}  // namespace

void cmd_edit(const ArgList& args, std::string_view base_url, std::string_view token) {
  if (find_flag(args, "--json").present) return edit_from_payload(base_url, token);

  FlagLookup old_text = find_flag(args, "--old");
  FlagLookup new_text = find_flag(args, "--new");
  if (!old_text.present || !new_text.present) {
    fail("Usage: dulma-api edit <path> --old <text> --new <text> [--all]\n"
         "       dulma-api edit --json < payload.json");
  }
  if (!old_text.value) fail("Error: --old requires the text to replace");
  if (!new_text.value) fail("Error: --new requires the replacement text");
  require_utf8(*old_text.value, "the --old text");
  require_utf8(*new_text.value, "the --new text");

  JsonValue body = path_body(args);
  body.add(member::old_text, JsonValue::string(*old_text.value));
  body.add(member::new_text, JsonValue::string(*new_text.value));
  if (find_flag(args, "--all").present) body.add(member::replace_all, JsonValue::boolean(true));
  ApiAnswer answer = api_call(base_url, token, operation::edit, std::move(body));
  print_result_report(answer_object(answer), true);
}
