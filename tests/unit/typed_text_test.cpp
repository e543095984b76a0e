#include "support/typed_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TypedText, EndsAtCtrlZAtTheStartOfALineWithLineEndsAsLf) {
  struct Case {
    std::vector<std::u16string> reads;  // as the console's reads give them
    std::string text;
    bool wants_more;  // after the last read
  } cases[] = {
      {{u"caf\u00e9\r\n", u"\x1a\r\n"}, "caf\xc3\xa9\n", false},
      {{u"\x1a\r\n"}, "", false},
      {{u"one\r\n", u"two\r\n"}, "one\ntwo\n", true},
      // Ctrl+Z inside a line is a character like any other; at a line's start it ends the
      // text, with what follows it.
      {{u"a\x1a b\r\n",
        u"\x1a"
        u"after\r\n"},
       "a\x1a b\n",
       false},
      {{u"a\r\n\x1a"
        u"b\r\nc\r\n"},
       "a\n",
       false},
      // A read may end inside a line, or between CR and LF.
      {{u"long li", u"ne\r", u"\n", u"\x1a\r\n"}, "long line\n", false},
      {{u"\U0001F600 \u20ac\r\n"}, "\xf0\x9f\x98\x80 \xe2\x82\xac\n", true},
      // A lone half of a surrogate pair cannot become UTF-8: the text is refused, never mended.
      {{u"\xd83d\r\n"}, "\xed\xa0\xbd\n", true},
  };
  for (const auto& c : cases) {
    TypedText typed;
    bool wants_more = true;
    for (const auto& read : c.reads) wants_more = typed.take(read);
    EXPECT_EQ(typed.text(), c.text);
    EXPECT_EQ(wants_more, c.wants_more) << c.text;
  }
}

}  // namespace
