/*
 * Pins down what read and restore send and how they turn the answer into output. A table row holds
 * an answer and the output it should give; the loop adds the command, target and body that the
 * rows share, and check runs the tool and compares. read passes the content on byte for byte,
 * while restore prints a message and a newline. Calls refused for their arguments must not reach
 * the host at all.
 */
#include <gtest/gtest.h>

#include "tests/behaviour/tool_case.hpp"

namespace {

using behaviour::answer;
using behaviour::check;
using behaviour::ToolCase;

TEST(Read, PrintsTheTextExactlyWithNothingAdded) {
  const ToolCase cases[] = {
      {.name = "no final newline",
       .reply = answer(R"({"content": "line 1\nline 2"})"),
       .out = "line 1\nline 2"},
      {.name = "final newline", .reply = answer(R"({"content": "x\n"})"), .out = "x\n"},
      {.name = "empty file", .reply = answer(R"({"content": ""})"), .out = ""},
      {.name = "no content member", .reply = answer(R"({"message": "?"})"), .out = ""},
      {.name = "escapes and non-ASCII",
       .reply = answer(R"({"content": "tab\there \u00e9\ud83d\ude00 \"q\" \\ CR\r\n"})"),
       .out = "tab\there \xc3\xa9\xf0\x9f\x98\x80 \"q\" \\ CR\r\n"},
      {.name = "CR LF and 0x1A as they stand",
       .reply = answer(R"({"content": "a\r\n\u001a\r\nb\n"})"),
       .out = "a\r\n\x1a\r\nb\n"},
      {.name = "named twice",
       .reply = answer(R"({"content": "old", "content": "new"})"),
       .out = "new"},
      {.name = "numbers beyond a double's range beside it",
       .reply = answer(R"({"content": "x", "n": 1e400, "big": )" + std::string(400, '7') + "}"),
       .out = "x"},
  };
  for (ToolCase row : cases) {
    row.args = {"read", "notes.txt"};
    row.target = "/api/files/read";
    row.body = R"({"path": "notes.txt"})";
    check(row);
  }
}

TEST(Read, LargeTextArrivesWhole) {
  std::string text;
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) text += "line " + std::to_string(i) + "\n";
  check({.name = "3 MB",
         .args = {"read", "big"},
         .reply = answer(R"({"content": ")" + behaviour::newlines_escaped(text) + "\"}"),
         .out = text});
}

TEST(ReadAndRestore, UsageAndPathsThatLookLikeFlags) {
  check({.name = "read usage",
         .args = {"read"},
         .no_request = true,
         .err = "Usage: dulma-api read <path>\n",
         .status = 1});
  check({.name = "restore usage",
         .args = {"restore"},
         .no_request = true,
         .err = "Usage: dulma-api restore <path>\n",
         .status = 1});
  // Whatever stands first after read is the path, even with dashes in front; the second argument
  // is ignored.
  check({.name = "flag-like path",
         .args = {"read", "--all", "--glob"},
         .body = R"({"path": "--all"})"});
  // \xe9 opens a three-byte UTF-8 sequence, but the argument ends there, so it is refused before a
  // request is made.
  check({.name = "path not UTF-8",
         .args = {"read", "caf\xe9"},
         .no_request = true,
         .err = "Error: the path is not valid UTF-8 text\n",
         .status = 1,
         .not_on_windows = behaviour::arguments_are_utf16});
}

TEST(Restore, PrintsTheMessageOrOkAndNeverADiff) {
  // OK stands in only for a missing message; an empty one is printed as it is, which leaves just
  // the newline. A diff in the answer is not shown.
  const ToolCase cases[] = {
      {.name = "message",
       .reply = answer(R"({"message": "Restored notes.txt", "diff": "-a\n+b"})"),
       .out = "Restored notes.txt\n"},
      {.name = "empty object", .reply = answer("{}"), .out = "OK\n"},
      {.name = "empty message is still the message",
       .reply = answer(R"({"message": ""})"),
       .out = "\n"},
  };
  for (ToolCase row : cases) {
    row.args = {"restore", "notes.txt"};
    row.target = "/api/files/restore";
    row.body = R"({"path": "notes.txt"})";
    check(row);
  }
  // The developer key is added as the last member of the body.
  check({.name = "key after path",
         .args = {"restore", "a"},
         .dev_key_file = behaviour::dev_key,
         .body = R"({"path": "a", "_key": ")" + behaviour::dev_key + "\"}",
         .out = "OK\n"});
}

}  // namespace
