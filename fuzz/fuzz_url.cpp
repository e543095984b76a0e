// Base URL plus path, as the request channel splits it: a split that succeeds gives
// parts that can go into a connection and a request line as they stand.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/url.hpp"
#include "fuzz/check.hpp"

namespace {

bool is_visible_ascii(char c) { return c > 0x20 && c < 0x7F; }

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  UrlSplit split = split_url(text);
  if (split.kind != UrlSplit::Kind::none) {
    FUZZ_CHECK(!split.error.empty());
    return 0;
  }
  const Url& url = split.url;
  FUZZ_CHECK(split.error.empty());
  FUZZ_CHECK(url.scheme == "http" || url.scheme == "https");
  FUZZ_CHECK(!url.host.empty());
  FUZZ_CHECK(std::all_of(url.host.begin(), url.host.end(), is_visible_ascii));
  FUZZ_CHECK(url.host.find_first_of("/?#@[]") == std::string::npos);
  FUZZ_CHECK(!url.port.empty() && url.port.size() <= 5 && all_digits(url.port));
  FUZZ_CHECK(std::stoul(url.port) <= 65535);
  FUZZ_CHECK(!url.target.empty() && url.target.front() == '/');
  FUZZ_CHECK(std::all_of(url.target.begin(), url.target.end(), is_visible_ascii));
  FUZZ_CHECK(url.target.find('#') == std::string::npos);
  FUZZ_CHECK(url.authority.find(url.host) != std::string::npos);
  FUZZ_CHECK(std::all_of(url.authority.begin(), url.authority.end(), is_visible_ascii));

  // The parts written back as a URL split into the same parts.
  UrlSplit again = split_url(url.scheme + "://" + url.authority + url.target);
  FUZZ_CHECK(again.kind == UrlSplit::Kind::none);
  FUZZ_CHECK(again.url.host == url.host && again.url.port == url.port);
  FUZZ_CHECK(again.url.target == url.target && again.url.authority == url.authority);
  return 0;
}
