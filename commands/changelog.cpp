#include <array>
#include <string>

#include "client/api.hpp"
#include "client/host_api.hpp"
#include "client/json_writer.hpp"
#include "commands/answer_values.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/listing.hpp"
#include "support/fail.hpp"
#include "support/output.hpp"

void cmd_changelog(const ArgList& args, std::string_view base_url, std::string_view token) {
  // The members always go in this order, whatever the order on the command line.
  JsonValue body = JsonValue::object();
  std::string limit;
  if (FlagLookup flag = find_flag(args, "--limit"); flag.value) {
    std::optional<std::string> literal = limit_literal(*flag.value);
    if (!literal) fail("Error: --limit needs a whole number, not \"" + std::string(*flag.value) + "\"");
    limit = *std::move(literal);
    body.add(member::limit, JsonValue::number(limit));
  }
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> filters{{
      {"--file", member::file}, {"--source", member::source}, {"--op", member::op}}};
  for (const auto& [flag_word, name] : filters) {
    if (FlagLookup flag = find_flag(args, flag_word); flag.value) {
      require_utf8(*flag.value, "the " + std::string(flag_word) + " value");
      body.add(name, JsonValue::string(*flag.value));
    }
  }

  ApiAnswer answer = api_call(base_url, token, operation::changelog, std::move(body));
  const JsonValue& result = answer_object(answer);
  auto entries = member_list(result, member::entries);
  if (!entries) unexpected_answer("\"entries\" is not an array");
  if (entries->empty()) {
    print_line("No changelog entries found.");
    return;
  }
  for (const JsonValue& entry : *entries) {
    std::optional<std::string> line = entry_line(entry);
    if (!line) unexpected_answer("an entry lacks \"ts\", \"op\" or \"file\", or its \"op\" is not text");
    print_line(*line);
  }
  const JsonValue* count = result.find(member::count);
  print_line("");
  print("(");
  print(count != nullptr ? display_text(*count) : std::to_string(entries->size()));
  print_line(" entries shown)");
}
