#pragma once
// The API on top of HTTP: which route a request takes, its bearer token, and the JSON
// answers. Everything a refusal needs is decided from the request header alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/operations/operations.hpp"
#include "host/serve/file_workers.hpp"

struct Identity {
  std::string terminal_id;
  std::string name;
};

/// A whole answer of the API: status code and JSON text.
struct RouteAnswer {
  int status = 200;
  JsonText json;
  std::string_view allow;  // for 405: the method the route takes
};

/// The parts of a request header the API looks at.
struct RequestHead {
  std::string_view method;
  std::string_view target;
  std::string_view authorization;
  std::string_view user_agent;
  std::optional<std::uint64_t> content_length;  // nothing: no length declared (chunked, no body)
};

using Operation = JsonText (*)(HostState&, const JsonRequest&, const Caller&);

/// A file operation whose body is still to be read.
struct FileRequest {
  Operation operation = nullptr;
  Caller caller;
  Work work = Work::read;
};

/// {"error": message} with `status`.
RouteAnswer error_answer(int status, std::string_view message);

class ApiRoutes {
 public:
  ApiRoutes(HostState& state, Identity identity, const std::string& token);

  /// Either the answer to give without reading any of the body (a refusal, or whoami), or
  /// the file operation whose body is to be read.
  std::variant<RouteAnswer, FileRequest> route(const RequestHead& head) const;

  /// Parses the body and runs the operation. Called on the file workers' threads, several
  /// at once: the file layer locks what it needs.
  RouteAnswer run(const FileRequest& request, std::string_view body);

  /// The refusal of a body that passed the limit while it was read.
  RouteAnswer body_too_large() const;
  std::size_t max_body() const { return state_.max_body; }

 private:
  RouteAnswer whoami() const;

  HostState& state_;
  const Identity identity_;
  const std::string expected_authorization_;
};
