/*
 * Covers search and changelog, the latter also under its short name log: how arguments become the
 * JSON body, and how the answer becomes lines. The request tables share a target and the output
 * for an empty result; the answer tables share a command and vary the reply. Each row is completed
 * in its loop and handed to check. Output is printed as the list is walked, so a bad element ends
 * the run with status 1 after the good ones before it have been shown.
 */
#include <gtest/gtest.h>

#include "tests/behaviour/tool_case.hpp"

namespace {

using behaviour::answer;
using behaviour::check;
using behaviour::ToolCase;

const std::string search_usage = "Usage: dulma-api search <pattern> [--glob <glob>]\n";

TEST(Search, SendsThePatternAndAGlobOnlyWithItsValue) {
  // The first argument is the pattern, whatever it looks like, and a stray one such as y is
  // ignored. The search for --glob covers the pattern's place too: in `search --glob *.md` the
  // word is both the pattern and the flag that brings *.md. Without a value after it, --glob is
  // dropped without an error.
  const ToolCase cases[] = {
      {.name = "pattern", .args = {"search", "TODO"}, .body = R"({"pattern": "TODO"})"},
      {.name = "glob",
       .args = {"search", "def \\w+", "--glob", "*.py"},
       .body = R"({"pattern": "def \\w+", "glob": "*.py"})"},
      {.name = "glob first",
       .args = {"search", "x", "y", "--glob", "src/**"},
       .body = R"({"pattern": "x", "glob": "src/**"})"},
      {.name = "trailing --glob", .args = {"search", "x", "--glob"}, .body = R"({"pattern": "x"})"},
      {.name = "--glob as the pattern",
       .args = {"search", "--glob", "*.md"},
       .body = R"({"pattern": "--glob", "glob": "*.md"})"},
  };
  for (ToolCase row : cases) {
    row.target = "/api/files/search";
    row.out = "No matches found.\n";
    check(row);
  }
  check(
      {.name = "usage", .args = {"search"}, .no_request = true, .err = search_usage, .status = 1});
}

TEST(Search, PrintsOneLinePerMatchThenTheTruncationLine) {
  // The second match has an empty text, so its line ends in a colon and a blank.
  const std::string two = R"([{"file": "a.py", "line": 3, "text": "# TODO: x"}, )"
                          R"({"file": "b/c.py", "line": 120, "text": ""}])";
  // The number in the truncation line is that of the matches printed, here 2 or 0, and with 0 it
  // replaces "No matches found." Line numbers keep the digits the host sent: 1e400 and a number of
  // 400 digits would not survive a trip through a double.
  const ToolCase cases[] = {
      {.name = "matches",
       .reply = answer(R"({"matches": )" + two + "}"),
       .out = "a.py:3: # TODO: x\nb/c.py:120: \n"},
      {.name = "truncated",
       .reply = answer(R"({"matches": )" + two + R"(, "truncated": true})"),
       .out = "a.py:3: # TODO: x\nb/c.py:120: \n... (truncated at 2 results)\n"},
      {.name = "truncated, none",
       .reply = answer(R"({"matches": [], "truncated": true})"),
       .out = "... (truncated at 0 results)\n"},
      {.name = "not truncated",
       .reply = answer(R"({"matches": [], "truncated": false})"),
       .out = "No matches found.\n"},
      {.name = "empty answer", .reply = answer("{}"), .out = "No matches found.\n"},
      {.name = "line numbers beyond a double's range",
       .reply = answer(R"({"matches": [{"file": "a", "line": 1e400, "text": "x"}, )"
                       R"({"file": "b", "line": )" +
                       std::string(400, '7') + R"(, "text": "y"}]})"),
       .out = "a:1e400: x\nb:" + std::string(400, '7') + ": y\n"},
  };
  for (ToolCase row : cases) {
    row.args = {"search", "TODO"};
    check(row);
  }
}

TEST(Search, AMalformedMatchEndsTheRunAfterTheGoodOnes) {
  // In the first row a:1: t is already out when the second match turns out to lack its text, so
  // output and error both appear. When "matches" is no array there is nothing to print first.
  const ToolCase cases[] = {
      {.name = "match without text",
       .reply = answer(
           R"({"matches": [{"file": "a", "line": 1, "text": "t"}, {"file": "b", "line": 2}]})"),
       .out = "a:1: t\n",
       .err = "Error: unexpected answer from the host: a match lacks \"file\", \"line\" or "
              "\"text\"\n"},
      {.name = "matches not a list",
       .reply = answer(R"({"matches": {"file": "a"}})"),
       .err = "Error: unexpected answer from the host: \"matches\" is not an array\n"},
  };
  for (ToolCase row : cases) {
    row.args = {"search", "t"};
    row.status = 1;
    check(row);
  }
}

TEST(Changelog, SendsTheFiltersInAFixedOrder) {
  // The body's order is limit, file, source, op, however the arguments were ordered, and absent
  // filters are left out. Each flag is looked for on its own: in `log --file --op edit` the word
  // --op is the value of --file and still brings edit as the operation. Blanks and a plus sign
  // around the limit go away, so " +12\t" is sent as 12, while -3 and an unfamiliar operation are
  // passed on as given.
  const ToolCase cases[] = {
      {.name = "none", .args = {"changelog"}, .body = "{}"},
      {.name = "all, reversed",
       .args = {"changelog", "--op", "edit", "--source", "cli", "--file", "src/", "--limit", "5"},
       .body = R"({"limit": 5, "file": "src/", "source": "cli", "op": "edit"})"},
      {.name = "mixed",
       .args = {"log", "--file", "a", "--limit", "-3", "stray"},
       .body = R"({"limit": -3, "file": "a"})"},
      {.name = "blanks and plus sign",
       .args = {"log", "--limit", " +12\t"},
       .body = R"({"limit": 12})"},
      {.name = "any operation name",
       .args = {"log", "--op", "rename"},
       .body = R"({"op": "rename"})"},
      {.name = "trailing --limit",
       .args = {"log", "--op", "write", "--limit"},
       .body = R"({"op": "write"})"},
      {.name = "trailing --op", .args = {"log", "--file", "x", "--op"}, .body = R"({"file": "x"})"},
      {.name = "trailing --source", .args = {"log", "--source"}, .body = "{}"},
      {.name = "trailing --file", .args = {"log", "--file"}, .body = "{}"},
      {.name = "flag as a value",
       .args = {"log", "--file", "--op", "edit"},
       .body = R"({"file": "--op", "op": "edit"})"},
  };
  for (ToolCase row : cases) {
    row.target = "/api/files/changelog";
    row.out = "No changelog entries found.\n";
    check(row);
  }
  // The key comes after the filters, as the last member.
  check({.name = "key appended",
         .args = {"log", "--limit", "1"},
         .dev_key_file = behaviour::dev_key,
         .body = R"({"limit": 1, "_key": ")" + behaviour::dev_key + "\"}",
         .out = "No changelog entries found.\n"});
}

TEST(Changelog, RefusesALimitThatIsNotAWholeNumber) {
  // 5x shows that a good start is not enough: the whole argument has to be a number. The last
  // value has twenty digits and exceeds 64 bits; it is refused, not cut down to fit. In each case
  // the tool stops before a request.
  for (std::string limit : {"ten", "1.5", "", "5x", "99999999999999999999"}) {
    check({.name = "limit '" + limit + "'",
           .args = {"log", "--limit", limit},
           .no_request = true,
           .err = "Error: --limit needs a whole number, not \"" + limit + "\"\n",
           .status = 1});
  }
}

TEST(Changelog, AlignsTheOperationAndEndsWithTheCount) {
  // The source is shown in brackets only if it has text: the empty, missing and null ones leave
  // nothing behind, not even a blank.
  const std::string entries =
      R"([{"ts": "2026-12-17T10:00:00Z", "op": "write", "file": "a.txt", "source": "dulma-api"},)"
      R"( {"ts": "2026-12-17T10:00:01Z", "op": "edit", "file": "b.txt", "source": ""},)"
      R"( {"ts": "2026-12-17T10:00:02Z", "op": "append", "file": "c.txt"},)"
      R"( {"ts": "2026-12-17T10:00:03Z", "op": "restore", "file": "d.txt", "source": null},)"
      R"( {"ts": "2026-12-17T10:00:04Z", "op": "rollback", "file": "e.txt"},)"
      R"( {"ts": "2026-12-17T10:00:05Z", "op": "\u00e4ndern", "file": "f.txt"}])";
  const std::string lines =
      "2026-12-17T10:00:00Z  write    a.txt [dulma-api]\n"
      "2026-12-17T10:00:01Z  edit     b.txt\n"
      "2026-12-17T10:00:02Z  append   c.txt\n"
      "2026-12-17T10:00:03Z  restore  d.txt\n"
      "2026-12-17T10:00:04Z  rollback  e.txt\n"
      "2026-12-17T10:00:05Z  \xc3\xa4ndern   f.txt\n"
      "\n";
  check({.name = "count of entries",
         .args = {"log"},
         .reply = answer(R"({"entries": )" + entries + "}"),
         .out = lines + "(6 entries shown)\n"});
  // The host's count is printed even though it differs from the six lines above it.
  check({.name = "count member wins",
         .args = {"log"},
         .reply = answer(R"({"entries": )" + entries + R"(, "count": 250})"),
         .out = lines + "(250 entries shown)\n"});
  // An empty list decides before the count is looked at.
  check({.name = "no entries, no count line",
         .args = {"log"},
         .reply = answer(R"({"entries": [], "count": 0})"),
         .out = "No changelog entries found.\n"});
}

TEST(Changelog, AMalformedEntryEndsTheRunAfterTheGoodOnes) {
  // Comes first in both lists, so its line must be out before the error is found.
  const std::string good = R"({"ts": "T1", "op": "edit", "file": "a"})";
  const std::string error =
      "Error: unexpected answer from the host: an entry lacks \"ts\", \"op\" or "
      "\"file\", or its \"op\" is not text\n";
  // The entry with "op": 7 has all three members and fails on the type alone.
  const ToolCase cases[] = {
      {.name = "entry without file",
       .reply = answer(R"({"entries": [)" + good + R"(, {"ts": "T2", "op": "edit"}]})"),
       .out = "T1  edit     a\n",
       .err = error},
      {.name = "op not text",
       .reply = answer(R"({"entries": [)" + good + R"(, {"ts": "T2", "op": 7, "file": "b"}]})"),
       .out = "T1  edit     a\n",
       .err = error},
      {.name = "entries not a list",
       .reply = answer(R"({"entries": "none"})"),
       .err = "Error: unexpected answer from the host: \"entries\" is not an array\n"},
  };
  for (ToolCase row : cases) {
    row.args = {"log"};
    row.status = 1;
    check(row);
  }
}

}  // namespace
