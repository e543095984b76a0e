/*
 * Asks the host who the caller is and prints the answer as a short connection report. Request
 * failures, statuses outside 2xx and bodies that are not a JSON object end the command before the
 * first line is printed. After that, members are looked up one at a time, and a missing one
 * changes its own line without stopping the report. The developer key is loaded last, apart from
 * the host's answer.
 */
#include <new>
#include <string>

#include "client/dev_key.hpp"
#include "client/display_text.hpp"
#include "client/host_exchange.hpp"
#include "client/host_protocol.hpp"
#include "commands/commands.hpp"
#include "commands/is_set.hpp"
#include "json/json_reader.hpp"
#include "support/fail.hpp"
#include "support/output.hpp"

namespace {

// Never returns, so the checks below can go straight on to the answer or parsed value without an
// else branch.
[[noreturn]] void not_connected(std::string_view why) {
  fail("Not connected: " + std::string(why));
}

// An absent member shows as "?", while one that is present, even as null, goes through
// display_text.
std::string shown_or_unknown(const JsonValue& answer, std::string_view name) {
  const JsonValue* value = answer.find(name);
  return value != nullptr ? display_text(*value) : "?";
}

std::string_view either(const JsonValue& answer, std::string_view name, std::string_view yes,
                        std::string_view no) {
  // A missing member counts as not set, so it reads as `no`.
  return is_set(answer.find(name)) ? yes : no;
}

void report_connection(const Credentials& credentials) {
  HttpOutcome outcome = exchange_with_host(
      credentials,
      {.method = "GET", .path = whoami_path, .timeout = status_timeout, .read_error_body = false});
  if (auto* failure = std::get_if<HttpFailure>(&outcome)) {
    // A base URL that is no URL is a fault of WHOAMI.md, found before anything is sent;
    // everything else, a token that cannot be sent too, means no connection was had.
    if (failure->phase == HttpFailure::Phase::not_a_url) fail("Error: " + failure->error);
    not_connected(failure->error);
  }
  auto& answer = std::get<HttpAnswer>(outcome);
  // A 404 with the reason "Not Found" ends as "Not connected: HTTP 404 Not Found".
  if (answer.status < 200 || answer.status >= 300) {
    not_connected("HTTP " + std::to_string(answer.status) + " " + answer.reason);
  }
  // Parsing works inside the body's own buffer; `answer` refers into `outcome`, which keeps that
  // buffer alive until the report is done.
  JsonParse parsed = parse_json_in_place(answer.body);
  if (!parsed.ok()) not_connected("the answer is not valid JSON: " + parsed.error);
  const JsonValue& whoami = parsed.value;
  if (!whoami.is_object()) not_connected("the answer is not a JSON object");

  print_line("Connected to DULMA");
  print_line("  Terminal: " + shown_or_unknown(whoami, member::terminal_id));
  print_line("  Name: " + shown_or_unknown(whoami, member::name));
  print_line("  API: " + std::string(either(whoami, member::dulma_api, "enabled", "disabled")));
  print_line("  Read: " + std::string(either(whoami, member::dulma_api_read, "yes", "no")));
  print_line("  Write: " + std::string(either(whoami, member::dulma_api_write, "yes", "no")));
  DevKey dev_key = load_dev_key();
  if (!dev_key.error.empty()) not_connected(dev_key.error);
  print_line(std::string("  Dev key: ") + (dev_key.usable() ? "present" : "not found"));
}

}  // namespace

void cmd_status(const Credentials& credentials) {
  // Memory for an answer that cannot be had is one more way of not getting through.
  try {
    report_connection(credentials);
  } catch (const std::bad_alloc&) {
    not_connected("out of memory");
  }
}
