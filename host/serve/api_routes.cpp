/*
 * Turns a request header into either a finished answer or a file operation to run, and later runs
 * that operation on the body's text. route() works from the header alone, so a refusal needs no
 * body; run() is called once the body is there, and turns exceptions into error answers.
 * Operations come from one fixed table that also gives each its kind of work.
 */
#include "host/serve/api_routes.hpp"

#include <map>

#include "host/base/api_error.hpp"
#include "host/base/secure_random.hpp"
#include "host/base/utf8.hpp"

namespace {

struct OperationEntry {
  Operation operation;
  Work work;
};

// The transparent std::less<> lets route() look up a string_view without building a string.
const std::map<std::string, OperationEntry, std::less<>> operations = {
    {"write", {op_write, Work::change}},     {"edit", {op_edit, Work::change}},
    {"restore", {op_restore, Work::change}}, {"read", {op_read, Work::read}},
    {"search", {op_search, Work::search}},   {"changelog", {op_changelog, Work::read}},
};

constexpr std::string_view files_prefix = "/api/files/";
constexpr std::string_view whoami_path = "/api/whoami";

// The product name at the start of a User-Agent, for the changelog: "dulma-api" from
// "dulma-api/0.1.0".
std::string product_name(std::string_view user_agent) {
  // With no separator `end` is npos, and the whole header value is the name.
  const std::size_t end = user_agent.find_first_of("/ \t");
  return to_valid_utf8(user_agent.substr(0, end));
}

std::string too_large_text(std::size_t max_body) {
  return "Request body too large: the limit is " + std::to_string(max_body) + " bytes";
}

// `allowed` is kept as a view in the answer, so it must outlive it; the callers pass string
// literals.
RouteAnswer method_not_allowed(const RequestHead& head, std::string_view path,
                               std::string_view allowed) {
  RouteAnswer answer = error_answer(
      405, "Method not allowed: " + std::string(head.method) + " " + std::string(path));
  answer.allow = allowed;
  return answer;
}

}  // namespace

RouteAnswer error_answer(int status, std::string_view message) {
  return {status, error_json(message), {}};
}

// Holds the whole expected header value, so one comparison covers both scheme and token.
ApiRoutes::ApiRoutes(HostState& state, Identity identity, const std::string& token)
    : state_(state), identity_(std::move(identity)), expected_authorization_("Bearer " + token) {}

// The order of checks decides which refusal a client sees: path, method, token, operation name,
// declared length. Without the token, an unknown operation name gets 401, not 404.
std::variant<RouteAnswer, FileRequest> ApiRoutes::route(const RequestHead& head) const {
  const std::string_view path = head.target.substr(0, head.target.find('?'));
  // The query string is already cut off, so "/api/whoami?x=1" matches too.
  const bool is_whoami = path == whoami_path;
  // One segment after the prefix: "/api/files/read" passes, "/api/files/a/b" does not. An empty
  // name passes here and fails the table lookup below.
  const bool is_file_operation =
      path.starts_with(files_prefix) && path.find('/', files_prefix.size()) == path.npos;
  if (!is_whoami && !is_file_operation) {
    return error_answer(404, "Not found: " + std::string(head.method) + " " + std::string(path));
  }
  if (is_whoami && head.method != "GET") return method_not_allowed(head, path, "GET");
  if (is_file_operation && head.method != "POST") return method_not_allowed(head, path, "POST");
  if (!constant_time_equal(head.authorization, expected_authorization_))
    return error_answer(401, "Missing or invalid bearer token");
  if (is_whoami) return whoami();

  const std::string_view name = path.substr(files_prefix.size());
  const auto entry = operations.find(name);
  if (entry == operations.end())
    return error_answer(404, "Unknown operation: " + std::string(name));
  // Judges only a declared length; a chunked body has none and is measured while it is read.
  if (head.content_length && *head.content_length > max_body()) return body_too_large();
  return FileRequest{entry->second.operation, Caller{product_name(head.user_agent)},
                     entry->second.work};
}

// ApiError keeps its own status, and any other std::exception becomes a 500, so the caller still
// has an answer to send.
RouteAnswer ApiRoutes::run(const FileRequest& request, std::string_view text) {
  try {
    const JsonRequest body = JsonRequest::parse(text);
    body.optional_string("_key");  // a `_key` that is not a string is refused by every operation
    return {200, request.operation(state_, body, request.caller), {}};
  } catch (const ApiError& error) {
    return error_answer(error.status, error.what());
  } catch (const std::exception& error) {
    return error_answer(500, std::string("Internal error: ") + error.what());
  }
}

RouteAnswer ApiRoutes::body_too_large() const {
  return error_answer(413, too_large_text(max_body()));
}

RouteAnswer ApiRoutes::whoami() const {
  JsonAnswer answer;
  answer.string("terminal_id", identity_.terminal_id);
  answer.string("name", identity_.name);
  answer.boolean("dulma_api", true);
  answer.boolean("dulma_api_read", true);
  answer.boolean("dulma_api_write", !state_.read_only);
  return {200, answer.finish(), {}};
}
