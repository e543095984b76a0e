/*
 * Checks that command words match only in their exact spelling, that "read" leads to its handler,
 * and that help words are recognised apart from the table.
 */
#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "app/help.hpp"

namespace {

TEST(Dispatch, CommandWordsMatchExactly) {
  ASSERT_NE(find_command("read"), nullptr);
  EXPECT_EQ(find_command("read")->handler, cmd_read);
  EXPECT_NE(find_command("restore"), nullptr);
  // Compares pointers: both words must lead to the very same entry.
  EXPECT_EQ(find_command("log"), find_command("changelog"));
  for (std::string_view word : {"Read", "READ", "read ", "", "help"}) {
    EXPECT_EQ(find_command(word), nullptr) << word;
  }
  EXPECT_TRUE(is_help_word("--help"));
  EXPECT_FALSE(is_help_word("-help"));
}

}  // namespace
