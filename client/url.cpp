/*
 * Splits the text of a URL into scheme, host, port, authority and request target, or tells why it
 * is refused. Three steps work through one view of the unread text, and the first two cut what
 * they have taken off its front. The scheme has to come before the authority, because the default
 * port depends on it. A step returns nothing on success; otherwise it returns a complete refusal,
 * which ends the split.
 */
#include "client/url.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace {

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

bool is_ipv6_char(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// Where char is signed, bytes above 0x7F are negative and fail the first comparison; where it is
// unsigned, they fail the second.
bool is_visible_ascii(char c) { return c > 0x20 && c < 0x7F; }

// Starts from a fresh UrlSplit, so parts already taken from a refused URL do not reach the caller.
UrlSplit refused(UrlSplit::Kind kind, std::string error) {
  UrlSplit split;
  split.kind = kind;
  split.error = std::move(error);
  return split;
}

UrlSplit not_a_url(std::string why) { return refused(UrlSplit::Kind::not_a_url, std::move(why)); }

/// Takes "scheme://" off the front of `rest` into `url.scheme`, in lower case.
std::optional<UrlSplit> take_scheme(std::string_view& rest, Url& url) {
  std::size_t colon = rest.find("://");
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(rest[0])) ||
      !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon),
                   is_scheme_char)) {
    return not_a_url("it does not start with a scheme and \"://\"");
  }
  url.scheme = std::string(rest.substr(0, colon));
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (url.scheme != "http" && url.scheme != "https") {
    return refused(UrlSplit::Kind::unsupported_scheme,
                   "unsupported URL scheme \"" + url.scheme + "\" (only http and https)");
  }
  rest.remove_prefix(colon + 3);
  return std::nullopt;
}

/// Takes the authority (host and port) off the front of `rest` into `url`.
std::optional<UrlSplit> take_authority(std::string_view& rest, Url& url) {
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  rest.remove_prefix(authority.size());
  if (authority.find('@') != std::string_view::npos) {
    return refused(UrlSplit::Kind::unsupported_part,
                   "user names and passwords in the URL are not supported");
  }
  std::string_view host;
  std::string_view port;
  bool bracketed = !authority.empty() && authority.front() == '[';
  if (bracketed) {
    // For "[::1]:8080" the bracket closes at 4, so the host is "::1" without brackets, the tail
    // ":8080" and the port "8080".
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return not_a_url("an IPv6 address lacks its \"]\"");
    host = authority.substr(1, close - 1);
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty() && tail.front() != ':') return not_a_url("unexpected text after \"]\"");
    if (!tail.empty()) port = tail.substr(1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_ipv6_char)) {
      return not_a_url("the IPv6 address is not valid");
    }
  } else {
    // Splitting at the last colon leaves any earlier one in the host, where is_name_char() refuses
    // it: an IPv6 address needs its brackets.
    std::size_t port_colon = authority.rfind(':');
    host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) port = authority.substr(port_colon + 1);
    if (host.empty()) return not_a_url("it names no host");
    if (!std::all_of(host.begin(), host.end(), is_name_char)) {
      return not_a_url("the host name holds characters that are not allowed");
    }
  }
  // The order matters: std::stoul() sees nothing but one to five digits, so it can neither throw
  // nor overflow. TimedConnection::connect() relies on the range when it narrows the port to 16
  // bits.
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) {
    return not_a_url("the port is not a number from 0 to 65535");
  }
  url.host = std::string(host);
  url.port = port.empty() ? (url.scheme == "https" ? "443" : "80") : std::string(port);
  // As written, without the colon of an empty port.
  url.authority = authority.substr(0, bracketed ? host.size() + 2 : host.size());
  if (!port.empty()) url.authority.append(":").append(port);
  return std::nullopt;
}

/// The path and query that remain in `rest` become `url.target`; the fragment is dropped.
std::optional<UrlSplit> take_target(std::string_view rest, Url& url) {
  // The target goes into the request line as it stands, where a space or line break would end it
  // early. The check runs before the fragment is cut off, so a space there is refused too.
  if (!std::all_of(rest.begin(), rest.end(), is_visible_ascii)) {
    return not_a_url("the path holds spaces, control characters or non-ASCII characters");
  }
  std::string_view target = rest.substr(0, rest.find('#'));
  std::string slash_first;
  // A request target must begin with a slash: "?q=1#top" becomes "/?q=1", and an empty rest
  // becomes "/".
  if (target.empty() || target.front() != '/') slash_first.push_back('/');
  url.target = slash_first.append(target);
  return std::nullopt;
}

}  // namespace

UrlSplit split_url(std::string_view text) {
  UrlSplit split;
  std::string_view rest = text;
  if (auto refusal = take_scheme(rest, split.url)) return *std::move(refusal);
  if (auto refusal = take_authority(rest, split.url)) return *std::move(refusal);
  if (auto refusal = take_target(rest, split.url)) return *std::move(refusal);
  return split;
}
