#include <gtest/gtest.h>

#include "tool_case.hpp"

namespace {

using behaviour::answer;
using behaviour::check;

const std::string search_usage = "Usage: dulma-api search <pattern> [--glob <glob>]\n";

TEST(Search, SendsThePatternAndAGlobOnlyWithItsValue) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string body;
  } cases[] = {
      {"pattern", {"search", "TODO"}, R"({"pattern": "TODO"})"},
      {"glob", {"search", "def \\w+", "--glob", "*.py"}, R"({"pattern": "def \\w+", "glob": "*.py"})"},
      {"glob first", {"search", "x", "y", "--glob", "src/**"}, R"({"pattern": "x", "glob": "src/**"})"},
      {"trailing --glob", {"search", "x", "--glob"}, R"({"pattern": "x"})"},
      {"--glob as the pattern", {"search", "--glob", "*.md"}, R"({"pattern": "--glob", "glob": "*.md"})"},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .args = c.args, .target = "/api/files/search", .body = c.body,
           .out = "No matches found.\n"});
  }
  check({.name = "usage", .args = {"search"}, .no_request = true, .err = search_usage, .status = 1});
}

TEST(Search, PrintsOneLinePerMatchThenTheTruncationLine) {
  const std::string two = R"([{"file": "a.py", "line": 3, "text": "# TODO: x"}, )"
                          R"({"file": "b/c.py", "line": 120, "text": ""}])";
  struct Case {
    std::string name;
    std::string answer;
    std::string out;
  } cases[] = {
      {"matches", R"({"matches": )" + two + "}", "a.py:3: # TODO: x\nb/c.py:120: \n"},
      {"truncated", R"({"matches": )" + two + R"(, "truncated": true})",
       "a.py:3: # TODO: x\nb/c.py:120: \n... (truncated at 2 results)\n"},
      {"truncated, none", R"({"matches": [], "truncated": true})", "... (truncated at 0 results)\n"},
      {"not truncated", R"({"matches": [], "truncated": false})", "No matches found.\n"},
      {"empty answer", "{}", "No matches found.\n"},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .args = {"search", "TODO"}, .reply = answer(c.answer), .out = c.out});
  }
}

TEST(Search, AMalformedMatchEndsTheRunAfterTheGoodOnes) {
  struct Case {
    std::string name;
    std::string answer;
    std::string out;
    std::string err;
  } cases[] = {
      {"match without text", R"({"matches": [{"file": "a", "line": 1, "text": "t"}, {"file": "b", "line": 2}]})",
       "a:1: t\n", "Error: unexpected answer from the host: a match lacks \"file\", \"line\" or \"text\"\n"},
      {"matches not a list", R"({"matches": {"file": "a"}})", "",
       "Error: unexpected answer from the host: \"matches\" is not an array\n"},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .args = {"search", "t"}, .reply = answer(c.answer), .out = c.out,
           .err = c.err, .status = 1});
  }
}

TEST(Changelog, SendsTheFiltersInAFixedOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string body;
  } cases[] = {
      {"none", {"changelog"}, "{}"},
      {"all, reversed", {"changelog", "--op", "edit", "--source", "cli", "--file", "src/", "--limit", "5"},
       R"({"limit": 5, "file": "src/", "source": "cli", "op": "edit"})"},
      {"mixed", {"log", "--file", "a", "--limit", "-3", "stray"}, R"({"limit": -3, "file": "a"})"},
      {"blanks and plus sign", {"log", "--limit", " +12\t"}, R"({"limit": 12})"},
      {"any operation name", {"log", "--op", "rename"}, R"({"op": "rename"})"},
      {"trailing --limit", {"log", "--op", "write", "--limit"}, R"({"op": "write"})"},
      {"trailing --op", {"log", "--file", "x", "--op"}, R"({"file": "x"})"},
      {"trailing --source", {"log", "--source"}, "{}"},
      {"trailing --file", {"log", "--file"}, "{}"},
      {"flag as a value", {"log", "--file", "--op", "edit"}, R"({"file": "--op", "op": "edit"})"},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .args = c.args, .target = "/api/files/changelog", .body = c.body,
           .out = "No changelog entries found.\n"});
  }
  check({.name = "key appended", .args = {"log", "--limit", "1"}, .dev_key_file = behaviour::dev_key,
         .body = R"({"limit": 1, "_key": ")" + behaviour::dev_key + "\"}",
         .out = "No changelog entries found.\n"});
}

TEST(Changelog, RefusesALimitThatIsNotAWholeNumber) {
  for (std::string limit : {"ten", "1.5", "", "5x", "99999999999999999999"}) {
    check({.name = "limit '" + limit + "'", .args = {"log", "--limit", limit}, .no_request = true,
           .err = "Error: --limit needs a whole number, not \"" + limit + "\"\n", .status = 1});
  }
}

TEST(Changelog, AlignsTheOperationAndEndsWithTheCount) {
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
  check({.name = "count of entries", .args = {"log"}, .reply = answer(R"({"entries": )" + entries + "}"),
         .out = lines + "(6 entries shown)\n"});
  check({.name = "count member wins", .args = {"log"},
         .reply = answer(R"({"entries": )" + entries + R"(, "count": 250})"),
         .out = lines + "(250 entries shown)\n"});
  check({.name = "no entries, no count line", .args = {"log"},
         .reply = answer(R"({"entries": [], "count": 0})"), .out = "No changelog entries found.\n"});
}

TEST(Changelog, AMalformedEntryEndsTheRunAfterTheGoodOnes) {
  const std::string good = R"({"ts": "T1", "op": "edit", "file": "a"})";
  const std::string error = "Error: unexpected answer from the host: an entry lacks \"ts\", \"op\" or "
                            "\"file\", or its \"op\" is not text\n";
  struct Case {
    std::string name;
    std::string answer;
    std::string out;
    std::string err;
  } cases[] = {
      {"entry without file", R"({"entries": [)" + good + R"(, {"ts": "T2", "op": "edit"}]})",
       "T1  edit     a\n", error},
      {"op not text", R"({"entries": [)" + good + R"(, {"ts": "T2", "op": 7, "file": "b"}]})",
       "T1  edit     a\n", error},
      {"entries not a list", R"({"entries": "none"})", "",
       "Error: unexpected answer from the host: \"entries\" is not an array\n"},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .args = {"log"}, .reply = answer(c.answer), .out = c.out, .err = c.err,
           .status = 1});
  }
}

}  // namespace
