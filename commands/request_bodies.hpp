#pragma once
// How each command's arguments become its request body. Plain functions: they never
// end the run and never touch a file or the network; the handlers do that, with
// body_or_fail.

#include <string>
#include <string_view>

#include "commands/commands.hpp"
#include "json/json_value.hpp"

/// A body, or the message that says why the arguments make none.
struct BodyOutcome {
  JsonValue body;
  std::string error;  // empty when `body` is good
};

/// The body, or the end of the run with the outcome's message.
JsonValue body_or_fail(BodyOutcome outcome);

/// read and restore: {"path": args[0]}; `usage` when there is no path.
BodyOutcome path_body(const ArgList& args, std::string_view usage);

/// write: the body of path_body() with "content" added. Content that is not valid UTF-8
/// gives `not_utf8` as the message, which names where the content came from.
BodyOutcome write_body(JsonValue path_body, std::string_view content, std::string_view not_utf8);

/// edit without "--json": {"path", "old", "new"} and "replace_all": true with "--all";
/// `usage` when "--old" or "--new" is missing.
BodyOutcome edit_body(const ArgList& args, std::string_view usage);

/// search: {"pattern"} and "glob" where "--glob" has a value; `usage` when there is no
/// pattern.
BodyOutcome search_body(const ArgList& args, std::string_view usage);

/// changelog: "limit", "file", "source", "op" in this order, each where its flag has a
/// value. The limit's JSON text is kept in `limit_text`, which the body views.
BodyOutcome changelog_body(const ArgList& args, std::string& limit_text);
