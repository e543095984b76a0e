/*
 * Checks how a flag and its value are found in an argument list, and how the text of a limit
 * becomes a plain integer literal.
 */
#include "commands/args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

TEST(Flags, FirstOccurrenceAnywhereWithTheArgumentAfterIt) {
  ArgList args{"--old", "--all", "--new", "", "--old", "x"};
  FlagLookup old_text = find_flag(args, "--old");
  EXPECT_TRUE(old_text.present);
  // The next argument is the value even when it looks like a flag itself, and the later "--old"
  // "x" is ignored.
  EXPECT_EQ(old_text.value, "--all");
  EXPECT_EQ(find_flag(args, "--all").value, "--new");
  EXPECT_EQ(find_flag(args, "--new").value, "");
  EXPECT_FALSE(find_flag(args, "--glob").present);
  FlagLookup last = find_flag({"a", "--glob"}, "--glob");
  EXPECT_TRUE(last.present);
  // A flag at the end is present without a value, which differs from the empty value of "--new"
  // above.
  EXPECT_FALSE(last.value.has_value());
  EXPECT_FALSE(find_flag({"--GLOB", "x"}, "--glob").present);
}

// An accepted literal is normalised: blanks, a plus sign and leading zeros go, so " +7 " and "007"
// both give "7". The range is that of a signed 64-bit integer, so a final 808 is accepted only
// with the minus sign.
TEST(LimitValue, IsADecimalIntegerWithOptionalSignAndSurroundingBlanks) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> literal;
  } cases[] = {
      {"5", "5"},
      {"-3", "-3"},
      {" +7 ", "7"},
      {"\t12\n", "12"},
      {"007", "7"},
      {"-0", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", std::nullopt},  // beyond 64 bits: no silent wrap
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"ten", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(limit_literal(c.text), c.literal) << "'" << c.text << "'";
}

}  // namespace
