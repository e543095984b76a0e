/*
 * Converts between UTF-16 and UTF-8 in both directions and compares the results with fixed bytes.
 * Unpaired surrogates are tried from UTF-16 only.
 */
#include "support/utf16.hpp"

#include <gtest/gtest.h>

#include "support/utf8.hpp"

namespace {

TEST(Utf16, RoundTripsEveryLengthOfSequence) {
  struct Case {
    std::u16string wide;
    std::string narrow;
  } cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\uffff\U0010FFFF", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_from_utf16(c.wide), c.narrow);
    EXPECT_EQ(utf16_from_utf8(c.narrow), c.wide);
  }
}

TEST(Utf16, ALoneSurrogateBecomesTextTheUtf8CheckRefuses) {
  for (std::u16string wide : {std::u16string(1, u'\xD800'), std::u16string(u"a\xDC00z"),
                              std::u16string{u'\xD83D', u'x'}}) {
    std::string narrow = utf8_from_utf16(wide);
    EXPECT_FALSE(is_valid_utf8(narrow));
    // Surrogates written as three bytes begin with ED, so finding it shows that the half was
    // carried over, not replaced by EF BF BD.
    EXPECT_NE(narrow.find("\xed"), std::string::npos);
  }
}

}  // namespace
