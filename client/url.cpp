#include "client/url.hpp"

#include <algorithm>
#include <cctype>

namespace {

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

bool is_visible_ascii(char c) { return c > 0x20 && c < 0x7F; }

UrlSplit problem(UrlSplit::Problem kind, std::string error) {
  UrlSplit split;
  split.problem = kind;
  split.error = std::move(error);
  return split;
}

UrlSplit not_a_url(std::string why) {
  return problem(UrlSplit::Problem::not_a_url, std::move(why));
}

}  // namespace

UrlSplit split_url(std::string_view text) {
  std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0])) ||
      !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                   is_scheme_char)) {
    return not_a_url("it does not start with a scheme and \"://\"");
  }
  UrlSplit split;
  Url& url = split.url;
  url.scheme = std::string(text.substr(0, colon));
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (url.scheme != "http" && url.scheme != "https") {
    return problem(UrlSplit::Problem::unsupported_scheme,
                   "unsupported URL scheme \"" + url.scheme + "\" (only http and https)");
  }

  std::string_view rest = text.substr(colon + 3);
  std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view after =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) {
    return problem(UrlSplit::Problem::unsupported_part,
                   "user names and passwords in the URL are not supported");
  }

  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return not_a_url("an IPv6 address lacks its \"]\"");
    host = authority.substr(1, close - 1);
    std::string_view tail = authority.substr(close + 1);
    if (!tail.empty() && tail.front() != ':') return not_a_url("unexpected text after \"]\"");
    if (!tail.empty()) port = tail.substr(1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        })) {
      return not_a_url("the IPv6 address is not valid");
    }
  } else {
    std::size_t port_colon = authority.rfind(':');
    host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) port = authority.substr(port_colon + 1);
    if (host.empty()) return not_a_url("it names no host");
    if (!std::all_of(host.begin(), host.end(), is_name_char)) {
      return not_a_url("the host name holds characters that are not allowed");
    }
  }
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) {
    return not_a_url("the port is not a number from 0 to 65535");
  }

  std::string_view target = after.substr(0, after.find('#'));
  if (!std::all_of(after.begin(), after.end(), is_visible_ascii)) {
    return not_a_url("the path holds spaces, control characters or non-ASCII characters");
  }

  url.host = std::string(host);
  url.port = port.empty() ? (url.scheme == "https" ? "443" : "80") : std::string(port);
  bool bracketed = !authority.empty() && authority.front() == '[';
  url.authority = bracketed ? "[" + url.host + "]" : url.host;
  if (!port.empty()) url.authority += ":" + std::string(port);
  url.target =
      target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
  return split;
}
