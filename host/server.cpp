/*
 * Serves the HTTP API on loopback: one POST route runs the file operation that the last path
 * segment names, and one GET route describes the terminal. A file request passes through reading
 * the body, checking the token, finding the operation and parsing the JSON, in that order, and the
 * first step that fails sends the answer. The constructor sets up each route and handler before a
 * port is bound; bind() must then succeed before serve() is called. The handlers share one `Impl`
 * through a reference and change none of its own fields, so what needs locking is the state behind
 * the operations.
 */
#include "server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

#include "api_error.hpp"
#include "secure_random.hpp"

namespace host {
namespace {

using Operation = std::string (*)(HostState&, const RequestBody&, const Caller&);

// A path segment must equal a key exactly, case included. The table is constant, so request
// threads look things up in it without a lock.
const std::map<std::string, Operation, std::less<>> operations = {
    {"write", op_write}, {"edit", op_edit},     {"restore", op_restore},
    {"read", op_read},   {"search", op_search}, {"changelog", op_changelog},
};

void answer_json(httplib::Response& response, int status, const std::string& json) {
  response.status = status;
  response.set_content(json, "application/json");
}

std::string too_large_text(std::size_t max_body) {
  return "Request body too large: the limit is " + std::to_string(max_body) + " bytes";
}

// Words for failures that reach the error handler without a body. A status with no case of its own
// still gets a text: 405 gives "HTTP status 405".
std::string status_text(int status, const httplib::Request& request, std::size_t max_body) {
  switch (status) {
    case 404:
      return "Not found: " + request.method + " " + request.path;
    case 413:
      return too_large_text(max_body);
    case 400:
      return "Bad request";
    default:
      return "HTTP status " + std::to_string(status);
  }
}

}  // namespace

// The constructor fills this aggregate by position, so the order of the first fields must match
// its initializer list. The registered handlers keep a reference to the object, which therefore
// has to stay at one address.
struct HostServer::Impl {
  HostState& state;
  Identity identity;
  std::string expected_authorization;
  std::size_t max_body;
  httplib::Server http;

  bool authorized(const httplib::Request& request) const {
    // A missing header reads as an empty string, which cannot equal a value that starts with
    // "Bearer ". The scheme is compared along with the token, not parsed.
    return constant_time_equal(request.get_header_value("Authorization"), expected_authorization);
  }

  /// The whole body, or nothing once the answer says why not. The HTTP library holds a
  /// declared Content-Length to the limit itself, but would take a chunked body of any size.
  std::optional<std::string> read_body(const httplib::ContentReader& content,
                                       httplib::Response& response) const {
    std::string body;
    bool too_large = false;
    const bool complete = content([&](const char* data, std::size_t length) {
      // `body` never grows past `max_body`, so the subtraction cannot wrap, where adding the two
      // lengths could. With a limit of 10 and 8 bytes held, a piece of 2 fits and a piece of 3 is
      // refused.
      too_large = length > max_body - body.size();
      if (!too_large) body.append(data, length);
      // Returning false makes the library stop reading, and `complete` comes out false.
      return !too_large;
    });
    if (complete) return body;
    // The status is 413 already when the library refused the declared length; then the receiver
    // above may never have run and `too_large` is still false.
    const int status = too_large || response.status == 413 ? 413 : 400;
    answer_json(response, status,
                error_json(status == 413 ? too_large_text(max_body)
                                         : "Bad request: the body could not be read"));
    return std::nullopt;
  }

  void handle_file_operation(const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& content) {
    // The order decides which error is told: too large a body answers 413 before the token is
    // looked at, and an unknown operation is named only to a caller with the token.
    const std::optional<std::string> text = read_body(content, response);
    if (!text) return;
    if (!authorized(request)) {
      answer_json(response, 401, error_json("Missing or invalid bearer token"));
      return;
    }
    // The route pattern also matches an empty segment, so "/api/files/" ends here as an unknown
    // operation with status 404.
    const auto operation = operations.find(request.matches[1].str());
    if (operation == operations.end()) {
      answer_json(response, 404, error_json("Unknown operation: " + request.matches[1].str()));
      return;
    }
    // Handlers are tried in order, so ApiError comes first: its own status would be lost if the
    // general handler took it. Parsing is inside too, so a malformed body is answered the same
    // way.
    try {
      const RequestBody body = RequestBody::parse(*text);
      body.optional_string("_key");  // a `_key` that is not a string is refused by every operation
      const Caller caller{product_name(request.get_header_value("User-Agent"))};
      answer_json(response, 200, operation->second(state, body, caller));
    } catch (const ApiError& error) {
      answer_json(response, error.status, error_json(error.what()));
    } catch (const std::exception& error) {
      answer_json(response, 500, error_json(std::string("Internal error: ") + error.what()));
    }
  }

  void handle_whoami(const httplib::Request& request, httplib::Response& response) {
    if (!authorized(request)) {
      answer_json(response, 401, error_json("Missing or invalid bearer token"));
      return;
    }
    JsonAnswer answer;
    answer.key("terminal_id");
    answer.string(identity.terminal_id);
    answer.key("name");
    answer.string(identity.name);
    answer.key("dulma_api");
    answer.writer().Bool(true);
    answer.key("dulma_api_read");
    answer.writer().Bool(true);
    // A read-only host reports false here while the read member stays true.
    answer.key("dulma_api_write");
    answer.writer().Bool(!state.read_only);
    answer_json(response, 200, answer.finish());
  }
};

HostServer::HostServer(HostState& state, Identity identity, std::string token, std::size_t max_body)
    : impl_(new Impl{state, std::move(identity), "Bearer " + token, max_body, {}}) {
  Impl& impl = *impl_;
  impl.http.set_payload_max_length(max_body);
  // The library's default shares a port with any other listener (SO_REUSEPORT), so a
  // second host on a busy port would start and take some of the first one's requests.
  impl.http.set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The overload with a content reader leaves the body unread until the handler asks for it, which
  // lets read_body() count chunked data as it arrives.
  impl.http.Post(R"(/api/files/([^/]*))",
                 [&impl](const httplib::Request& request, httplib::Response& response,
                         const httplib::ContentReader& content) {
                   impl.handle_file_operation(request, response, content);
                 });
  impl.http.Get("/api/whoami",
                [&impl](const httplib::Request& request, httplib::Response& response) {
                  impl.handle_whoami(request, response);
                });
  // Failures met inside the HTTP library (no route, body too large) get a JSON body too.
  impl.http.set_error_handler(httplib::Server::HandlerWithResponse(
      [&impl](const httplib::Request& request, httplib::Response& response) {
        // The library calls this for answers the handlers gave as well, such as a 401; those have
        // their JSON already and go out unchanged.
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        response.set_content(error_json(status_text(response.status, request, impl.max_body)),
                             "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }));
  // Reached by exceptions that leave a handler, for instance from handle_whoami(), which catches
  // none. The answer does not pass on their text.
  impl.http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        answer_json(response, 500, error_json("Internal error"));
      });
}

// Defined here because the unique_ptr can delete `Impl` only where its type is complete.
HostServer::~HostServer() = default;

int HostServer::bind(int port) {
  // Port 0 takes its own call because that one returns the port chosen, while bind_to_port() tells
  // only whether it worked.
  if (port == 0) {
    const int bound = impl_->http.bind_to_any_port("127.0.0.1");
    if (bound < 0) throw std::runtime_error("cannot bind 127.0.0.1");
    return bound;
  }
  if (!impl_->http.bind_to_port("127.0.0.1", port)) {
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
  }
  return port;
}

// Blocks the calling thread, so stop() has to come from another one.
bool HostServer::serve() { return impl_->http.listen_after_bind(); }

void HostServer::stop() { impl_->http.stop(); }

}  // namespace host
