// Every command's round trip: dulma-api against dulma-host.

#include <filesystem>

#include "tests/host/e2e_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

using EndToEndCommands = EndToEnd;

// The host is started twice because its rights are set by its arguments: first with write access,
// then read-only.
TEST_F(EndToEndCommands, StatusShowsTheTerminalAndItsRights) {
  start({"--name", "Demo terminal", "--terminal-id", "t-42"});
  expect_output(
      {"status"},
      "Connected to DULMA\n  Terminal: t-42\n  Name: Demo terminal\n  API: enabled\n  Read: yes\n"
      "  Write: yes\n  Dev key: not found\n");
  stop();
  start({"--read-only"});
  // The first run found no dev key and this one supplies it, so the line about the key depends on
  // the tool's own files and not on the host. Only a fragment is compared because this host was
  // started without a name or terminal id to expect.
  const test_support::RunResult result = tool({.args = {"status"}, .dev_key = "some-dev-key\n"});
  EXPECT_NE(result.out.find("  Write: no\n  Dev key: present\n"), std::string::npos) << result.out;
  stop();
}

// The steps build on each other: every command works on what the previous ones left on the host,
// so their order cannot change.
TEST_F(EndToEndCommands, WriteReadEditRestoreRoundTrip) {
  start();
  // The count is in bytes: "buy milk" and "call mom" with their newlines are 9 each, which makes
  // 18. The old side of the diff is 0,0 because the file is new.
  expect_output(
      {"write", "notes/todo.txt", "buy milk\ncall mom\n"},
      "Wrote 18 bytes to notes/todo.txt\n"
      "Diff: --- a/notes/todo.txt\n+++ b/notes/todo.txt\n@@ -0,0 +1,2 @@\n+buy milk\n+call mom\n");
  expect_output({"read", "notes/todo.txt"}, "buy milk\ncall mom\n");
  expect_output({"edit", "notes/todo.txt", "--old", "milk", "--new", "bread"},
                "Replaced 1 occurrence in notes/todo.txt\n"
                "Diff: --- a/notes/todo.txt\n+++ b/notes/todo.txt\n@@ -1,2 +1,2 @@\n-buy "
                "milk\n+buy bread\n call mom\n");
  // Restoring takes back only the edit, so the text of the first write returns.
  expect_output({"restore", "notes/todo.txt"},
                "Restored notes/todo.txt to its text before the latest change\n");
  expect_output({"read", "notes/todo.txt"}, "buy milk\ncall mom\n");

  // Writing the text that is already there succeeds but prints no diff, since nothing changed.
  expect_output({"write", "notes/todo.txt", "buy milk\ncall mom\n"},
                "Wrote 18 bytes to notes/todo.txt\n");
  expect_output({"write", "fresh.txt", "new"},
                "Wrote 3 bytes to fresh.txt\n"
                "Diff: --- a/fresh.txt\n+++ b/fresh.txt\n@@ -0,0 +1,1 @@\n+new\n"
                "\\ No newline at end of file\n");
  // The file was created by its latest write, so going back one step means deleting it, and the
  // check below looks for that on disk.
  expect_output({"restore", "fresh.txt"},
                "Removed fresh.txt: it did not exist before the latest write\n");
  EXPECT_FALSE(fs::exists(home / "fresh.txt"));
  stop();
}

TEST_F(EndToEndCommands, WriteTakesStdinOrASourceFileAndKeepsUnicode) {
  start();
  // Again bytes and not characters: "caf" is 3, é is 2, the space 1, the emoji 4 and the newline
  // 1, together 11. The last argument is the tool's standard input.
  expect_output({"write", "from-stdin.txt"},
                "Wrote 11 bytes to from-stdin.txt\n"
                "Diff: --- a/from-stdin.txt\n+++ b/from-stdin.txt\n@@ -0,0 +1,1 @@\n"
                "+caf\xc3\xa9 \xf0\x9f\x98\x80\n",
                "caf\xc3\xa9 \xf0\x9f\x98\x80\n");
  EXPECT_EQ(home_file("from-stdin.txt"), "caf\xc3\xa9 \xf0\x9f\x98\x80\n");

  const test_support::RunResult result = tool({.args = {"write", "copy.txt", "--file", "local.txt"},
                                               .files = {{"local.txt", "one\r\ntwo\r\n"}}});
  EXPECT_EQ(result.status, 0) << result.err;
  // The tool folds CR LF in a source file before sending, so the host stores plain LF.
  EXPECT_EQ(home_file("copy.txt"), "one\ntwo\n");
  expect_output({"read", "copy.txt"}, "one\ntwo\n");
  stop();
}

TEST_F(EndToEndCommands, EditAllAndJsonPayload) {
  put("a.txt", "x y x\n");
  start();
  const test_support::RunResult twice =
      tool({.args = {"edit", "a.txt", "--old", "x", "--new", "z"}});
  // An old text that occurs twice is refused without --all, and the file must stay as it was.
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.err,
            "Error 409: The text to replace occurs 2 times in a.txt; give more context or set "
            "replace_all\n");
  EXPECT_EQ(home_file("a.txt"), "x y x\n");

  const test_support::RunResult all =
      tool({.args = {"edit", "a.txt", "--old", "x", "--new", "z", "--all"}});
  // Only the first line is compared, because the diff follows it.
  EXPECT_EQ(all.out.substr(0, all.out.find('\n')), "Replaced 2 occurrences in a.txt");
  EXPECT_EQ(home_file("a.txt"), "z y z\n");

  expect_output({"edit", "--json"},
                "Replaced 1 occurrence in a.txt\n"
                "Diff: --- a/a.txt\n+++ b/a.txt\n@@ -1,1 +1,1 @@\n-z y z\n+z\xe2\x86\x92y z\n",
                R"({"path": "a.txt", "old": " y", "new": "\u2192y"})");
  const test_support::RunResult missing =
      tool({.args = {"edit", "a.txt", "--old", "absent", "--new", ""}});
  EXPECT_EQ(missing.err, "Error 409: The text to replace was not found in a.txt\n");
  stop();
}

TEST_F(EndToEndCommands, SearchWithAndWithoutGlobAndTheTruncationLine) {
  put("src/app.py", "def main():\n    return 0\n");
  put("src/lib/util.py", "def helper():\n");
  put("README.md", "main entry: src/app.py\n");
  start();
  expect_output({"search", "main"},
                "README.md:1: main entry: src/app.py\nsrc/app.py:1: def main():\n");
  // The glob has no folder part, yet it matches files at any depth, including src/lib/util.py.
  expect_output({"search", "^def", "--glob", "*.py"},
                "src/app.py:1: def main():\nsrc/lib/util.py:1: def helper():\n");
  expect_output({"search", "nowhere"}, "No matches found.\n");
  const test_support::RunResult invalid = tool({.args = {"search", "(open"}});
  EXPECT_EQ(invalid.status, 1);
  // Only the prefix is fixed; the reason after it is left open.
  EXPECT_EQ(invalid.err.rfind("Error 400: Invalid pattern: ", 0), 0u) << invalid.err;

  std::string many;
  for (int i = 1; i <= 300; ++i) many.append("row ").append(std::to_string(i)).append("\n");
  // The file is added while the host is running, so the search has to see files that were not
  // there at the start.
  put("many.txt", many);
  const test_support::RunResult cut = tool({.args = {"search", "^row", "--glob", "many.*"}});
  EXPECT_EQ(cut.status, 0);
  const std::vector<std::string> lines = without_timestamps(cut.out);
  // 300 lines match, but the output stops at 200 and adds one line that says so, which makes 201.
  // ASSERT protects the two index accesses below.
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines[199], "many.txt:200: row 200");
  EXPECT_EQ(lines[200], "... (truncated at 200 results)");
  stop();
}

TEST_F(EndToEndCommands, ChangelogListsAndFilters) {
  start();
  expect_output({"log"}, "No changelog entries found.\n");
  // The results of these four commands are not checked here; one that failed would show up as a
  // missing entry in the lists below.
  tool({.args = {"write", "a.txt", "one"}});
  tool({.args = {"write", "docs/b.md", "two"}});
  tool({.args = {"edit", "a.txt", "--old", "one", "--new", "1"}});
  tool({.args = {"restore", "a.txt"}});

  // Entries are listed newest first, and a restore is logged like any other change. The operation
  // is padded to 9 characters, and an empty line comes before the count. "log" and "changelog"
  // reach the same list. The source filter accepts part of a name: "dulma" finds "dulma-api".
  // Filters combine, so the row with both source and operation leaves only the edit.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"log"},
       {"restore  a.txt [dulma-api]", "edit     a.txt [dulma-api]",
        "write    docs/b.md [dulma-api]", "write    a.txt [dulma-api]", "", "(4 entries shown)"}},
      {{"changelog", "--limit", "1"}, {"restore  a.txt [dulma-api]", "", "(1 entries shown)"}},
      {{"log", "--op", "write"},
       {"write    docs/b.md [dulma-api]", "write    a.txt [dulma-api]", "", "(2 entries shown)"}},
      {{"log", "--file", "docs/"}, {"write    docs/b.md [dulma-api]", "", "(1 entries shown)"}},
      {{"log", "--source", "dulma", "--op", "edit"},
       {"edit     a.txt [dulma-api]", "", "(1 entries shown)"}},
      {{"log", "--source", "someone-else"}, {"No changelog entries found."}},
  };
  for (const auto& [args, expected] : cases) {
    const test_support::RunResult result = tool({.args = args});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(without_timestamps(result.out), expected) << args.back();
  }
  stop();
}

}  // namespace
}  // namespace host_test
