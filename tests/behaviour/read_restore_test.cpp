#include <gtest/gtest.h>

#include "tool_case.hpp"

namespace {

using behaviour::answer;
using behaviour::check;

TEST(Read, PrintsTheTextExactlyWithNothingAdded) {
  struct Case {
    std::string name;
    std::string answer;
    std::string out;
  } cases[] = {
      {"no final newline", R"({"content": "line 1\nline 2"})", "line 1\nline 2"},
      {"final newline", R"({"content": "x\n"})", "x\n"},
      {"empty file", R"({"content": ""})", ""},
      {"no content member", R"({"message": "?"})", ""},
      {"escapes and non-ASCII", R"({"content": "tab\there \u00e9\ud83d\ude00 \"q\" \\ CR\r\n"})",
       "tab\there \xc3\xa9\xf0\x9f\x98\x80 \"q\" \\ CR\r\n"},
      {"named twice", R"({"content": "old", "content": "new"})", "new"},
  };
  for (const auto& c : cases) {
    check({.name = c.name,
           .args = {"read", "notes.txt"},
           .reply = answer(c.answer),
           .target = "/api/files/read",
           .body = R"({"path": "notes.txt"})",
           .out = c.out});
  }
}

TEST(Read, LargeTextArrivesWhole) {
  std::string text;
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) text += "line " + std::to_string(i) + "\n";
  check({.name = "3 MB", .args = {"read", "big"}, .reply = answer(R"({"content": ")" +
                                                                    [&] {
                                                                      std::string escaped = text;
                                                                      std::string out;
                                                                      for (char c : escaped) {
                                                                        if (c == '\n') out += "\\n";
                                                                        else out += c;
                                                                      }
                                                                      return out;
                                                                    }() + "\"}"),
         .out = text});
}

TEST(ReadAndRestore, UsageAndPathsThatLookLikeFlags) {
  check({.name = "read usage", .args = {"read"}, .no_request = true,
         .err = "Usage: dulma-api read <path>\n", .status = 1});
  check({.name = "restore usage", .args = {"restore"}, .no_request = true,
         .err = "Usage: dulma-api restore <path>\n", .status = 1});
  check({.name = "flag-like path", .args = {"read", "--all", "--glob"},
         .body = R"({"path": "--all"})"});
  check({.name = "path not UTF-8", .args = {"read", "caf\xe9"}, .no_request = true,
         .err = "Error: the path is not valid UTF-8 text\n", .status = 1});
}

TEST(Restore, PrintsTheMessageOrOkAndNeverADiff) {
  struct Case {
    std::string name;
    std::string answer;
    std::string out;
  } cases[] = {
      {"message", R"({"message": "Restored notes.txt", "diff": "-a\n+b"})", "Restored notes.txt\n"},
      {"empty object", "{}", "OK\n"},
      {"empty message is still the message", R"({"message": ""})", "\n"},
  };
  for (const auto& c : cases) {
    check({.name = c.name,
           .args = {"restore", "notes.txt"},
           .reply = answer(c.answer),
           .target = "/api/files/restore",
           .body = R"({"path": "notes.txt"})",
           .out = c.out});
  }
  check({.name = "key after path",
         .args = {"restore", "a"},
         .dev_key_file = behaviour::dev_key,
         .body = R"({"path": "a", "_key": ")" + behaviour::dev_key + "\"}",
         .out = "OK\n"});
}

}  // namespace
