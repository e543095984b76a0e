#pragma once
// One row of a behaviour table: how the tool is run, what the loopback server answers,
// and what must come of it, down to the request body's bytes.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/runner.hpp"
#include "tests/support/test_server.hpp"

namespace behaviour {

using test_support::Reply;

inline const std::string token = "tok-3f9a1c77e2d4";
inline const std::string dev_key = "devkey-8b1d0e55a4";

struct ToolCase {
  std::string name;
  std::vector<std::string> args;
  Reply reply = test_support::json_reply("{}");
  std::string stdin_data;
  bool stdin_from_file = false;              // a redirected file rather than a pipe
  std::optional<std::string> dev_key_file;   // contents of ~/.dulma/dev_key
  std::map<std::string, std::string> files;  // in the working directory

  std::optional<std::string> target;  // the request target, where it matters
  std::optional<std::string> body;    // the exact request body, where it matters
  bool no_request = false;            // nothing may reach the server at all
  std::string out;
  std::string err;
  int status = 0;

  /// Why the row cannot apply to the tool built for Windows, where it is skipped.
  std::string not_on_windows;
};

/// Arguments reach a Windows program as UTF-16, so bytes that are not UTF-8 never can.
inline const std::string arguments_are_utf16 =
    "Windows arguments are UTF-16: bytes that are not UTF-8 cannot be one (wine turns them into "
    "U+FFFD)";

/// Runs the case against a fresh server and checks every expectation.
void check(const ToolCase& row);

/// Runs the tool with a WHOAMI.md that points at `base_url` with the test token.
test_support::RunResult run_at(const std::string& base_url, test_support::RunOptions options);

/// A loopback port that refuses connections: bound but not listening, and held for
/// the object's lifetime so no other test can take it.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  std::string base_url() const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

/// A reply that answers with the given JSON object and status 200.
Reply answer(std::string_view json);

/// `text` as it stands inside a JSON string, for a text in which the newline is the only
/// character that needs escaping.
std::string newlines_escaped(std::string_view text);

}  // namespace behaviour
