#include "commands/args.hpp"

#include <string>

#include "client/host_api.hpp"
#include "support/fail.hpp"
#include "support/utf8.hpp"

FlagLookup find_flag(const ArgList& args, std::string_view flag) {
  FlagLookup lookup;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != flag) continue;
    lookup.present = true;
    if (i + 1 < args.size()) lookup.value = args[i + 1];
    break;
  }
  return lookup;
}

void require_utf8(std::string_view text, std::string_view what) {
  if (!is_valid_utf8(text)) fail("Error: " + std::string(what) + " is not valid UTF-8 text");
}

JsonValue path_body(const ArgList& args) {
  require_utf8(args[0], "the path");
  JsonValue body = JsonValue::object();
  body.add(member::path, JsonValue::string(args[0]));
  return body;
}
