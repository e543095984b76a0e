/*
 * Checks that line ends are rewritten to LF in the buffer itself.
 */
#include "commands/content_source.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// CR LF counts as one end: "\r\r\n\n\r" is CR, CR LF, LF, CR and gives four LFs. A leading byte
// order mark stays.
TEST(LineEnds, CrLfAndLoneCrBecomeLf) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\nb\n"},
      {"\r\r\n\n\r", "\n\n\n\n"},
      {"no ends", "no ends"},
      {"", ""},
      {"\xef\xbb\xbfx\r\n", "\xef\xbb\xbfx\n"},
  };
  for (const auto& c : cases) {
    ByteBuffer text;
    text.append(c.in);
    normalize_line_ends(text);
    EXPECT_EQ(text.view(), c.out);
  }
}

}  // namespace
