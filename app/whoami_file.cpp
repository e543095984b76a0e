/*
 * Reads the API URL and token from WHOAMI.md in the working directory. Loading checks the bytes
 * for valid UTF-8 before parsing, and parsing works on views, copying the two values only at the
 * end.
 */
#include "app/whoami_file.hpp"

#include <cerrno>

#include "support/byte_order_mark.hpp"
#include "support/fail.hpp"
#include "support/read_whole.hpp"
#include "support/utf8.hpp"
#include "support/whitespace.hpp"

namespace {

constexpr std::string_view url_key = "DULMA_API_URL";
constexpr std::string_view token_key = "DULMA_API_TOKEN";

}  // namespace

std::optional<Credentials> parse_credentials(std::string_view text) {
  text = without_byte_order_mark(text);
  std::string_view url;
  std::string_view token;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      // CR LF counts as one line end: in "A=1\r\nB=2" the end is at 3 and five characters go,
      // leaving "B=2".
      bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      text.remove_prefix(end + (crlf ? 2 : 1));
    }
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    line = trim_whitespace(line);
    // Searched again because trimming shifts positions: "  K=v" has its "=" at 3 before and at 1
    // after.
    equals = line.find('=');
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    // An empty value also replaces an earlier one, so a later "DULMA_API_URL=" makes the result
    // nullopt.
    if (key == url_key) url = value;
    if (key == token_key) token = value;
  }
  if (url.empty() || token.empty()) return std::nullopt;
  return Credentials{std::string(url), std::string(token)};
}

Credentials load_credentials() {
  ReadOutcome read = read_whole_file("WHOAMI.md");
  if (!read.ok()) {
    if (read.error_number == ENOENT) fail("Error: WHOAMI.md not found. Is DULMA running?");
    fail("Error: cannot read WHOAMI.md: " + read.error);
  }
  if (!is_valid_utf8(read.bytes.view())) fail("Error: WHOAMI.md is not valid UTF-8 text");
  std::optional<Credentials> credentials = parse_credentials(read.bytes.view());
  if (!credentials) fail("Error: WHOAMI.md missing DULMA_API_URL or DULMA_API_TOKEN");
  // Relies on fail() not returning, since an empty optional must not be dereferenced.
  return *std::move(credentials);
}
