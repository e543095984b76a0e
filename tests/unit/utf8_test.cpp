/*
 * Checks UTF-8 validation, repair, checking in pieces and code point counting against fixed byte
 * sequences. The validator and the stream run once for each entry of vector_variants(), since the
 * variants must agree on the same input. Long texts and varied piece sizes move a sequence across
 * block and piece boundaries, where state has to be carried over.
 */
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/utf8_repair.hpp"
#include "support/utf8_stream.hpp"

namespace {

// The edges of the ranges are here: ED 9F BF is U+D7FF, the last code point before the surrogates,
// and F4 8F BF BF is U+10FFFF, the last there is.
constexpr std::string_view kGood[] = {"",
                                      "plain ascii text longer than eight",
                                      "\xc3\xa9",
                                      "\xe2\x82\xac",
                                      "\xef\xbb\xbf",
                                      "\xf0\x9f\x98\x80",
                                      "\xf4\x8f\xbf\xbf",
                                      "\xed\x9f\xbf",
                                      "abcdefgh\xc3\xa9zz"};
// An entry has to stay ill-formed when ASCII follows it, since the long-text test also puts 'a'
// after it. A cut C3 does, because 'a' is no continuation byte.
constexpr std::string_view kBad[] = {"\x80",
                                     "\xbf",
                                     "\xc0\x80",
                                     "\xc1\xbf",
                                     "\xc3",
                                     "\xe2\x82",
                                     "\xe0\x9f\xbf",  // overlong
                                     "\xed\xa0\x80",  // surrogate
                                     "\xf0\x8f\xbf\xbf",
                                     "\xf4\x90\x80\x80",
                                     "\xf5\x80\x80\x80",
                                     "\xff",
                                     "abcdefgh\xc3(",
                                     "\xc3\xa9\xa9"};

TEST(Utf8, AcceptsWellFormedTextOnly) {
  for (VectorVariant variant : vector_variants()) {
    Utf8Validator is_valid = utf8_validator(variant);
    for (std::string_view good : kGood)
      EXPECT_TRUE(is_valid(good)) << variant_name(variant) << ": " << good;
    for (std::string_view bad : kBad)
      EXPECT_FALSE(is_valid(bad)) << variant_name(variant) << ": " << bad;
  }
}

TEST(Utf8, LongTextsAreJudgedAlikeWhereverASequenceFalls) {
  // Long texts are checked many bytes at a time: a sequence may straddle two blocks or
  // end the text.
  for (VectorVariant variant : vector_variants()) {
    Utf8Validator is_valid = utf8_validator(variant);
    // The offsets sit on and beside multiples of 8, 16, 32 and 64: at 31, E2 82 AC takes bytes 31
    // to 33 and crosses a 32-byte boundary.
    for (std::size_t at : {0, 7, 8, 15, 16, 30, 31, 32, 33, 62, 63, 64, 99}) {
      std::string frame(100, 'a');
      for (std::string_view good : kGood) {
        EXPECT_TRUE(is_valid(frame.substr(0, at) + std::string(good) + frame.substr(at)))
            << variant_name(variant) << ", " << at << ": " << good;
      }
      for (std::string_view bad : kBad) {
        EXPECT_FALSE(is_valid(frame.substr(0, at) + std::string(bad) + frame.substr(at)))
            << variant_name(variant) << ", " << at << ": " << bad;
        EXPECT_FALSE(is_valid(frame.substr(0, at) + std::string(bad)))
            << variant_name(variant) << ", " << at << ": " << bad;
      }
    }
  }
}

// A piece runs as far as its bytes could still begin a valid sequence. F0 9F 98 could, so it gives
// one replacement and the ! after it survives; ED cannot be followed by A0, so ED A0 80 gives
// three.
TEST(Utf8, ReplacesEachIllFormedPieceWithOneReplacementCharacter) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    std::string_view in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"Fehler \xc3\xa4 \xf0\x9f\x98\x80", "Fehler \xc3\xa4 \xf0\x9f\x98\x80"},
      {"Fehler \xe4", "Fehler " + r},
      {"\xe4\xe4x", r + r + "x"},
      {"\xf0\x9f\x98!", r + "!"},  // a sequence cut short is one piece
      {"\xe2\x82", r},
      {"\xc0\xaf", r + r},                  // overlong: neither byte starts anything
      {"\xed\xa0\x80", r + r + r},          // surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x80\xbf\xff", r + r + r},
      {"\xc3\xa9\xa9", "\xc3\xa9" + r},
  };
  for (const auto& c : cases) {
    std::string out = replace_invalid_utf8(c.in);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

/// Where the first ill-formed sequence begins, found by checking `text` in pieces.
std::size_t first_invalid_in_pieces(const std::string& text, std::size_t piece,
                                    VectorVariant variant) {
  Utf8Stream stream(variant);
  for (std::size_t size = 0; size < text.size(); size += piece) {
    // The text is passed from its start each time with a larger size, not just the new bytes, and
    // false says that more may follow. checked() may lag behind size while a sequence is
    // unfinished.
    stream.check(text.data(), size, false);
    EXPECT_LE(stream.checked(), size);
  }
  // With true the text ends here, so an unfinished sequence now counts as ill-formed and nothing
  // may stay unchecked.
  stream.check(text.data(), text.size(), true);
  EXPECT_EQ(stream.checked(), text.size());
  return stream.first_invalid();
}

TEST(Utf8, AStreamFindsTheFirstIllFormedSequenceWhereverThePiecesEnd) {
  struct Case {
    std::string_view bad;
    std::size_t at;  // where in `bad` the first ill-formed sequence begins
  } cases[] = {{"\x80", 0},
               {"\xc0\x80", 0},
               {"\xc3", 0},
               {"\xe2\x82", 0},
               {"\xe0\x9f\xbf", 0},
               {"\xed\xa0\x80", 0},
               {"\xf4\x90\x80\x80", 0},
               {"\xff", 0},
               {"abcdefgh\xc3(", 8},
               {"\xc3\xa9\xa9", 2}};
  for (VectorVariant variant : vector_variants()) {
    for (std::size_t piece : {1, 5, 32, 1000}) {
      for (std::size_t before : {0, 29, 31, 32, 33, 64, 95}) {
        // The frame ends with five bytes of valid multi-byte text: with 31 before them, C3 A9
        // fills bytes 31 and 32, and the bad part starts at 36.
        std::string frame = std::string(before, 'a') + "\xc3\xa9\xe2\x82\xac";
        const std::string where =
            std::string(variant_name(variant)) + ", pieces of " + std::to_string(piece);
        EXPECT_EQ(first_invalid_in_pieces(frame + std::string(70, 'z'), piece, variant),
                  Utf8Stream::none)
            << where;
        for (const auto& c : cases) {
          std::string text = frame + std::string(c.bad);
          // The position is where the broken sequence begins, not the byte that breaks it:
          // "abcdefgh", C3 and ( after a 36-byte frame give 44.
          EXPECT_EQ(first_invalid_in_pieces(text, piece, variant), frame.size() + c.at)
              << before << " + " << c.bad << " at the end, " << where;
          EXPECT_EQ(first_invalid_in_pieces(text + std::string(40, 'z'), piece, variant),
                    frame.size() + c.at)
              << before << " + " << c.bad << ", " << where;
        }
      }
    }
  }
}

TEST(Utf8, CountsCodePoints) {
  EXPECT_EQ(count_code_points("write"), 5u);
  // Seven bytes, but C3 A4 is one code point.
  EXPECT_EQ(count_code_points("\xc3\xa4ndern"), 6u);
  EXPECT_EQ(count_code_points("\xf0\x9f\x98\x80!"), 2u);
}

}  // namespace
