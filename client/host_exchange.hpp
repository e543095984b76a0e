#pragma once
// The one way a request reaches the host: the base URL and a path of its protocol, the
// terminal's bearer token and the JSON content type. The file API's call and the status
// check both go through here, each with its own wording of what went wrong.

#include <chrono>
#include <string_view>

#include "client/credentials.hpp"
#include "client/http_types.hpp"

struct HostCall {
  std::string_view method;
  std::string_view path;  // below the base URL, e.g. "/api/whoami"
  BodySource* body = nullptr;
  std::chrono::seconds timeout;
  /// When false, an answer outside 2xx comes back after its header; its body is left unread.
  bool read_error_body = true;
  BodyWatcher* watcher = nullptr;  // told of a 2xx answer's body as it arrives
};

/// Sends the call to the base URL followed by its path (plain concatenation: nothing is
/// normalised) and returns the answer or why there is none.
HttpOutcome exchange_with_host(const Credentials& credentials, const HostCall& call);
