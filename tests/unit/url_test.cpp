/*
 * Feeds split_url texts from tables and compares what comes back. A text it accepts must give
 * Kind::none and the expected parts; a text it refuses must give the kind that tells an
 * unsupported scheme, a user part and malformed text apart. The expected values also fix the
 * defaults, such as port 443 for https.
 */
#include "client/url.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Url, SplitsHttpAndHttpsUrls) {
  struct Case {
    std::string_view text;
    std::string_view scheme, host, port, target, authority;
  } cases[] = {
      {"http://127.0.0.1:8080/api/files/read", "http", "127.0.0.1", "8080", "/api/files/read",
       "127.0.0.1:8080"},
      {"https://dulma.example/api/whoami", "https", "dulma.example", "443", "/api/whoami",
       "dulma.example"},
      {"HTTP://localhost", "http", "localhost", "80", "/", "localhost"},
      {"http://[::1]:9000//api/files/x", "http", "::1", "9000", "//api/files/x", "[::1]:9000"},
      {"http://h:81?x=1/api", "http", "h", "81", "/?x=1/api", "h:81"},
      {"http://h/a?b#frag/api/files/read", "http", "h", "80", "/a?b", "h"},
      {"http://h:/p", "http", "h", "80", "/p", "h"},
  };
  for (const auto& c : cases) {
    UrlSplit split = split_url(c.text);
    ASSERT_EQ(split.kind, UrlSplit::Kind::none) << c.text << ": " << split.error;
    EXPECT_EQ(split.url.scheme, c.scheme) << c.text;
    EXPECT_EQ(split.url.host, c.host) << c.text;
    EXPECT_EQ(split.url.port, c.port) << c.text;
    EXPECT_EQ(split.url.target, c.target) << c.text;
    EXPECT_EQ(split.url.authority, c.authority) << c.text;
  }
}

TEST(Url, TellsAnUnsupportedSchemeOrPartFromSomethingThatIsNoUrl) {
  for (std::string_view text : {"ftp://host/x", "file:///etc/passwd", "ws://h:1/"}) {
    EXPECT_EQ(split_url(text).kind, UrlSplit::Kind::unsupported_scheme) << text;
  }
  for (std::string_view text : {"http://u:p@h/", "https://u@h:1/x", "http://@h/"}) {
    EXPECT_EQ(split_url(text).kind, UrlSplit::Kind::unsupported_part) << text;
  }
  // 99999 is above 65535, the highest port TCP has.
  for (std::string_view text :
       {"", "localhost:8080/api", "127.0.0.1", "://h/", "1http://h/", "http:/h", "http://",
        "http:///path", "http://h:99999/", "http://h:8x/", "http://[::1/", "http://[zz]/",
        "http://h/a b", "http://h/\xc3\xa9", "http://h\t/", "http://h/\r\nX: y"}) {
    EXPECT_EQ(split_url(text).kind, UrlSplit::Kind::not_a_url) << text;
  }
}

}  // namespace
