/*
 * Checks three steps between the program's input and a command: reading the address and token from
 * key=value text, looking up flags among the arguments, and matching the command word. The cases
 * are plain calls on literal text and share no state.
 */
#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "app/help.hpp"
#include "commands/args.hpp"

namespace {

// A line may end in LF, CR or CR LF and loses its outer blanks before it is split at the first
// equals sign, so "DULMA_API_TOKEN=a=b==" gives the value "a=b==". Both keys must end up with a
// non-empty value. The last line for a key counts even when it is empty, so a trailing
// "DULMA_API_TOKEN=" undoes an earlier token and the whole text is refused.
TEST(Credentials, ReadsKeyValueLinesByTheirFirstEqualsSign) {
  struct Case {
    std::string_view text;
    std::optional<std::pair<std::string_view, std::string_view>> expected;
  } cases[] = {
      {"DULMA_API_URL=http://h:1\nDULMA_API_TOKEN=t0k\n", {{"http://h:1", "t0k"}}},
      {"# Terminal\r\n\r\n  DULMA_API_URL=u  \r\nDULMA_API_TOKEN=a=b==\r\n", {{"u", "a=b=="}}},
      {"DULMA_API_URL=u\rDULMA_API_TOKEN=t\r", {{"u", "t"}}},  // old Mac line ends
      {"DULMA_API_URL=old\nDULMA_API_TOKEN=t\nDULMA_API_URL=new", {{"new", "t"}}},
      {"\tDULMA_API_URL=u\t\nDULMA_API_TOKEN=t x\n", {{"u", "t x"}}},
      {"DULMA_API_URL = u\nDULMA_API_TOKEN=t\n", std::nullopt},   // the key ends in a blank
      {"DULMA_API_URL= u\nDULMA_API_TOKEN=t\n", {{" u", "t"}}},   // inner blanks are kept
      {"DULMA_API_URL=u\nDULMA_API_TOKEN=\n", std::nullopt},
      {"DULMA_API_URL=u\nDULMA_API_TOKEN=t\nDULMA_API_TOKEN=\n", std::nullopt},  // last wins
      {"DULMA_API_URL=u\n", std::nullopt},
      {"dulma_api_url=u\ndulma_api_token=t\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto credentials = parse_credentials(c.text);
    ASSERT_EQ(credentials.has_value(), c.expected.has_value()) << c.text;
    // The assertion above made both sides agree, so this row expects no credentials and has
    // nothing more to compare.
    if (!credentials) continue;
    EXPECT_EQ(credentials->base_url, c.expected->first) << c.text;
    EXPECT_EQ(credentials->token, c.expected->second) << c.text;
  }
}

TEST(Flags, FirstOccurrenceAnywhereWithTheArgumentAfterIt) {
  ArgList args{"--old", "--all", "--new", "", "--old", "x"};
  FlagLookup old_text = find_flag(args, "--old");
  EXPECT_TRUE(old_text.present);
  EXPECT_EQ(old_text.value, "--all");
  EXPECT_EQ(find_flag(args, "--all").value, "--new");
  EXPECT_EQ(find_flag(args, "--new").value, "");
  EXPECT_FALSE(find_flag(args, "--glob").present);
  FlagLookup last = find_flag({"a", "--glob"}, "--glob");
  EXPECT_TRUE(last.present);
  // Nothing follows the flag, so it is present but has no value; an empty argument would have
  // given "" instead.
  EXPECT_FALSE(last.value.has_value());
  EXPECT_FALSE(find_flag({"--GLOB", "x"}, "--glob").present);
}

// Case and trailing blanks count, and "help" is no entry of the table: help words go through a
// check of their own.
TEST(Dispatch, CommandWordsMatchExactly) {
  EXPECT_NE(find_command("read"), nullptr);
  EXPECT_NE(find_command("restore"), nullptr);
  for (std::string_view word : {"Read", "READ", "read ", "", "help"}) {
    EXPECT_EQ(find_command(word), nullptr) << word;
  }
  EXPECT_TRUE(is_help_word("--help"));
  EXPECT_FALSE(is_help_word("-help"));
}

}  // namespace
