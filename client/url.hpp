#pragma once
#include <string>
#include <string_view>

/// The parts of an http or https URL that a request needs.
struct Url {
  std::string scheme;     // "http" or "https", lower case
  std::string host;       // a name or an IP literal, without the brackets of IPv6
  std::string port;       // digits; the scheme's default when the URL gives none
  std::string target;     // path and query, starting with "/"; the fragment dropped
  std::string authority;  // host and port as written, for the Host header
};

struct UrlSplit {
  // unsupported_part: a URL, but with a part this tool does not use (a user name).
  enum class Kind { none, not_a_url, unsupported_scheme, unsupported_part } kind = Kind::none;
  Url url;
  std::string error;  // what is wrong, when kind is not none
};

/// Splits `text`: scheme "://" host [":" port] [path] ["?" query] ["#" fragment].
/// Only http and https are handled; another scheme is reported as unsupported.
UrlSplit split_url(std::string_view text);
