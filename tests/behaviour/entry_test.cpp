/*
 * Checks what the tool settles before it talks to the host: help, the choice of command and the
 * credentials in WHOAMI.md. The order matters and is tested: help needs no file, the credentials
 * come next, and an unknown command word is reported only once they are in order. Cases that need
 * no credentials, or faulty ones, call `run_tool` with their own WHOAMI.md text, while the others
 * go through `check`.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "build_info.hpp"
#include "tests/behaviour/tool_case.hpp"
#include "tests/support/program_file.hpp"

namespace {

using behaviour::check;
using behaviour::ToolCase;
using test_support::run_tool;
using test_support::RunOptions;

/// Puts `value` where `placeholder` stands in `text`.
void fill_in(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t at = text.find(placeholder);
  // A fatal check returns from this function alone, which must be void for it; `help_for` carries
  // on with the text unfilled.
  ASSERT_NE(at, std::string::npos) << placeholder;
  text.replace(at, placeholder.size(), value);
}

/// The help of a tool built for `platform`, from the golden text next to this file: the file
/// under test, run through an emulator, need not be built for this machine.
std::string help_for(const std::string& platform) {
  // Binary, so that line ends are compared as the file has them. If the file cannot be opened the
  // text is empty, and the first `fill_in` reports it.
  std::ifstream golden(DULMA_HELP_TEXT, std::ios::binary);
  std::string help(std::istreambuf_iterator<char>(golden), {});
  fill_in(help, "@VERSION@", DULMA_VERSION);
  fill_in(help, "@PLATFORM@", platform);
  return help;
}

const std::string not_found = "Error: WHOAMI.md not found. Is DULMA running?\n";
const std::string incomplete = "Error: WHOAMI.md missing DULMA_API_URL or DULMA_API_TOKEN\n";
const std::string unknown_tail =
    "Commands: write, edit, restore, search, read, changelog, status\n";

// The last argument list shows that whatever follows a help word is ignored.
TEST(Help, IsPrintedForNoArgumentsAndTheThreeHelpWordsWithoutAnyFile) {
  const std::string help = help_for(test_support::program_platform(test_support::tool_path()));
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"help"}, {"-h"}, {"--help"}, {"--help", "write", "x"}}) {
    RunOptions options;
    options.args = args;  // and no WHOAMI.md at all
    auto result = run_tool(options);
    EXPECT_EQ(result.out, help);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST(Help, WordsAreNotHelpAnywhereElse) {
  // After the command word, "--help" is the path to read.
  check({.name = "--help as a path",
         .args = {"read", "--help"},
         .reply = behaviour::answer(R"({"content": "x"})"),
         .body = R"({"path": "--help"})",
         .out = "x"});
  // Help words are matched exactly, case and dashes included; a near miss is an unknown command
  // like any other.
  for (std::string word : {"HELP", "-help", "Help"}) {
    check({.name = word,
           .args = {word},
           .no_request = true,
           .err = "Unknown command: " + word + "\n" + unknown_tail,
           .status = 1});
  }
}

// No trimming and no folding of case: "changelog " with its blank is as unknown as "logs", and an
// empty word is a word too, not a request for help.
TEST(Dispatch, UnknownAndMiscasedWordsAreRejectedAfterTheCredentials) {
  for (std::string word : {"Read", "WRITE", "logs", "", "changelog "}) {
    check({.name = "word '" + word + "'",
           .args = {word, "x"},
           .no_request = true,
           .err = "Unknown command: " + word + "\n" + unknown_tail,
           .status = 1});
  }
  // The byte ff is shown as U+FFFD (ef bf bd), so the message stays valid UTF-8. The literal is
  // split before "ad" because a and d are hex digits and would join the escape.
  check({.name = "word not UTF-8",
         .args = {"re\xff"
                  "ad"},
         .no_request = true,
         .err = "Unknown command: re\xef\xbf\xbd"
                "ad\n" +
                unknown_tail,
         .status = 1});
  // Credentials come first: without WHOAMI.md even an unknown word gets "not found".
  RunOptions options;
  options.args = {"frobnicate"};
  auto result = run_tool(options);
  EXPECT_EQ(result.err, not_found);
  EXPECT_EQ(result.status, 1);
}

// `log` reaches the same target as `changelog`. For `read`, the first argument alone becomes the
// path, and "--glob" after it is not taken as an option.
TEST(Dispatch, LogIsTheChangelogAndExtraArgumentsAreIgnored) {
  check({.name = "log",
         .args = {"log"},
         .target = "/api/files/changelog",
         .body = "{}",
         .out = "No changelog entries found.\n"});
  check({.name = "extra arguments",
         .args = {"read", "a.txt", "b.txt", "--glob"},
         .reply = behaviour::answer(R"({"content": ""})"),
         .body = R"({"path": "a.txt"})"});
}

// No server is started: the exact message shows where the run stopped, as an attempt to connect
// would give another text. A blank before "=" spoils the key, and the last line for a key counts
// even when it is empty, so an earlier good value does not help.
TEST(Credentials, MissingUnreadableOrIncompleteWhoamiStopsBeforeAnyRequest) {
  struct Case {
    std::string name;
    std::optional<std::string> whoami;
    std::map<std::string, std::string> files;
    std::string err;
  } cases[] = {
      {"no file", std::nullopt, {}, not_found},
      {"no token", "DULMA_API_URL=http://127.0.0.1:9\n", {}, incomplete},
      {"empty token", "DULMA_API_URL=http://127.0.0.1:9\nDULMA_API_TOKEN=\n", {}, incomplete},
      {"blank before =", "DULMA_API_URL =http://127.0.0.1:9\nDULMA_API_TOKEN=t\n", {}, incomplete},
      {"later empty line wins",
       "DULMA_API_URL=http://x\nDULMA_API_TOKEN=t\nDULMA_API_URL=\n",
       {},
       incomplete},
      {"not UTF-8",
       "DULMA_API_URL=http://h\xff\nDULMA_API_TOKEN=t\n",
       {},
       "Error: WHOAMI.md is not valid UTF-8 text\n"},
      {"a folder",
       std::nullopt,
       {{"WHOAMI.md/inner", ""}},
       "Error: cannot read WHOAMI.md: Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.args = {"read", "x"};
    // The folder case leaves this empty and instead creates a file inside "WHOAMI.md", which turns
    // that name into a folder.
    options.whoami = c.whoami;
    options.files = c.files;
    auto result = run_tool(options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
}

// Three beginnings times three kinds of line end, a lone CR among them, must all give the same URL
// and token.
TEST(Credentials, LineEndsBlanksAndEqualsSignsInTheToken) {
  test_support::TestServer server;
  server.reply(behaviour::answer(R"({"message": "done"})"));
  // The last: as a Windows editor saves it, with a byte-order mark before the first key.
  for (std::string start : {"# Terminal 7", "  ", "\xEF\xBB\xBF"}) {
    for (std::string layout : {"\n", "\r\n", "\r"}) {
      RunOptions options;
      options.args = {"restore", "x"};
      // The comment line needs a line end of its own, and the key after it is indented; the other
      // two beginnings stand directly before the key.
      const std::string before = start.starts_with("#") ? start + layout + "  " : start;
      // The tab after the URL and the blanks around the second token line must be dropped. That
      // line replaces "first", and is split at its first "=" alone, which leaves "abc=def=="
      // whole.
      options.whoami = before + "DULMA_API_URL=" + server.base_url() + "\t" + layout +
                       "DULMA_API_TOKEN=first" + layout + " DULMA_API_TOKEN=abc=def== " + layout;
      auto result = run_tool(options);
      EXPECT_EQ(result.out, "done\n") << result.err;
      EXPECT_EQ(result.status, 0);
    }
  }
  auto requests = server.requests();
  // One server took all 3 x 3 runs, so a run that sent nothing, or sent twice, changes the count.
  ASSERT_EQ(requests.size(), 9u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Authorization"), "Bearer abc=def==");
  }
}

}  // namespace
