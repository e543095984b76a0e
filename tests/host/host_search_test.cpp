// search: regular expressions over the home's text files.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

// SetUp() lays the same small home before each test; a test then puts any further files in place
// and calls start() before search() posts a request. The files and links set here are what the
// expected lists are worked out from, so a new line with "def" in it changes several tests.
class HostSearch : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    put("src/main.py", "import os\ndef main():\n    pass\n");
    // The CRLF endings matter: the expected text is "def helper():" with no carriage return, so
    // the search has to drop it from the line.
    put("src/util/helpers.py", "def helper():\r\n    return 1\r\n");
    put("README.md", "# Project\nRun main.\n");
    // The explicit length keeps the zero byte: ten characters of text plus the NUL make 11, where
    // the bare literal would end before it.
    put("data.bin", std::string("def binary\0", 11));
    // There is no newline at the end, so a match here shows that an unfinished last line is
    // searched too.
    put("zeta.txt", "def last(x):");
    // The text would match the "def" patterns below, so following either link would add a line to
    // the results and fail the comparison.
    std::ofstream(outside / "secret.py") << "def secret():\n";
    fs::create_symlink(outside / "secret.py", home / "linked.py");
    fs::create_directory_symlink(outside, home / "outlink");
  }

  /// "file:line:text" for each match, and whether the list was cut.
  std::pair<std::vector<std::string>, bool> search(const std::string& body) {
    const Answer answer = post("search", body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::vector<std::string> lines;
    // An answer that is no JSON object has no "matches" to index, so the failed status check is
    // reported and an empty list returned.
    if (!answer.json.IsObject()) return {lines, false};
    for (const auto& match : answer.json["matches"].GetArray()) {
      lines.push_back(std::string(match["file"].GetString()) + ":" +
                      std::to_string(match["line"].GetInt()) + ":" + match["text"].GetString());
    }
    return {lines, answer.json["truncated"].GetBool()};
  }
};

TEST_F(HostSearch, MatchesLinesInSortedFilesWithoutFollowingLinks) {
  start();
  post("write",
       R"({"path": "later.txt", "content": "no match here\n"})");  // puts text in the state folder
  // JSON takes one backslash of each pair away, so the expression is ^def \w+\( and the caret has
  // to hold at the start of a line, not just of the file.
  const auto [lines, truncated] = search(R"({"pattern": "^def \\w+\\("})");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "src/main.py:2:def main():", "src/util/helpers.py:1:def helper():",
                       "zeta.txt:1:def last(x):"}));
  EXPECT_FALSE(truncated);
  // The second alternative looks for "op" in its quotes, which would show up if the state folder's
  // own files were searched; the one expected line is the home's.
  EXPECT_TRUE(search(R"({"pattern": "match here|\"op\""})").first ==
              std::vector<std::string>{"later.txt:1:no match here"});
  EXPECT_TRUE(search(R"({"pattern": "nothing like this"})").first.empty());
  stop();
}

TEST_F(HostSearch, GlobFiltersHomeRelativePathsAndStarCrossesFolders) {
  start();
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"*.py", {"src/main.py:2:def main():", "src/util/helpers.py:1:def helper():"}},
      {"src/util/*", {"src/util/helpers.py:1:def helper():"}},
      {"src/*.py", {"src/main.py:2:def main():", "src/util/helpers.py:1:def helper():"}},
      {"*.md", {}},
      {"zeta.[tx]xt", {"zeta.txt:1:def last(x):"}},
  };
  for (const auto& [glob, expected] : cases) {
    EXPECT_EQ(search(json_object({{"pattern", "def"}, {"glob", glob}})).first, expected) << glob;
  }
  stop();
}

TEST_F(HostSearch, CutsTheListAt200) {
  std::string many;
  for (int i = 1; i <= 250; ++i) many += "hit " + std::to_string(i) + "\n";
  put("many.txt", many);
  put("two00.txt", many.substr(0, many.find("hit 201")));
  start();
  auto [lines, truncated] = search(R"({"pattern": "hit", "glob": "many.txt"})");
  EXPECT_EQ(lines.size(), 200u);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(lines.back(), "many.txt:200:hit 200");

  std::tie(lines, truncated) = search(R"({"pattern": "hit", "glob": "two00.txt"})");
  EXPECT_EQ(lines.size(), 200u);
  EXPECT_FALSE(truncated);
  stop();
}

TEST_F(HostSearch, LongLinesAreCutAtACharacterBoundary) {
  put("long.txt", "needle " + std::string(5000, 'x') + "\n");
  std::string accents = "needle ";
  for (int i = 0; i < 3000; ++i) accents += "\xc3\xa9";  // é, two bytes each
  put("accents.txt", accents);
  start();
  const Answer answer = post("search", R"({"pattern": "needle"})");
  // The size is asserted before the matches are indexed. accents.txt sorts before long.txt, which
  // makes it match 0.
  ASSERT_EQ(answer.json["matches"].Size(), 2u) << answer.body.substr(0, 200);
  const std::string accent_text = answer.json["matches"][0]["text"].GetString();
  // After "needle " 1017 of the 1024 bytes remain, an odd number, so the last one would hold just
  // the first half of an é and is given up.
  EXPECT_EQ(accent_text, accents.substr(0, 1023));  // 7 + 2 x 508, no half a character
  EXPECT_EQ(std::string(answer.json["matches"][1]["text"].GetString()),
            "needle " + std::string(1024 - 7, 'x'));
  stop();
}

TEST_F(HostSearch, FoldersDeeperThanAPathCanNameAreLeftOutAndSaySo) {
  // Folders of 250-byte names one inside the other: 10 levels can be named, 20 cannot.
  const std::string name(250, 'd');
  // One descriptor is kept per level, because mkdirat and openat then need a single name at a time
  // and can go deeper than a whole path could: 20 levels are 20 x 251 = 5020 bytes, over Linux's
  // limit of 4096.
  std::vector<int> chain{::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  for (int level = 1; level <= 20; ++level) {
    ASSERT_EQ(::mkdirat(chain.back(), name.c_str(), 0755), 0);
    chain.push_back(::openat(chain.back(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (level != 10 && level != 20) continue;
    const int file = ::openat(chain.back(), "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::write(file, "def deep\n", 9), 9);
    ::close(file);
  }
  start();
  const auto [matches, truncated] = search(R"({"pattern": "def deep"})");
  ASSERT_EQ(matches.size(), 1u);
  // Ten levels of 250 bytes and a slash are 2510, and "deep.txt:1:def deep" adds 19, so the match
  // is 2529 bytes long and must be the file at level 10.
  EXPECT_EQ(matches[0].size(), 10 * (name.size() + 1) + std::string("deep.txt:1:def deep").size());
  EXPECT_TRUE(truncated);
  stop();
  // Taken down from the bottom: no path names the deepest folders.
  for (std::size_t level = chain.size() - 1; level > 0; --level) {
    ::unlinkat(chain[level], "deep.txt", 0);
    ::close(chain[level]);
    ::unlinkat(chain[level - 1], name.c_str(), AT_REMOVEDIR);
  }
  ::close(chain[0]);
}

TEST_F(HostSearch, InvalidOrOverlongPatternIs400) {
  put("a.txt", "a\n");
  start_with_a_change();
  std::string alternatives = "a";
  while (alternatives.size() < 32 << 20) alternatives += "|a";
  // Read once the host is running and the pattern built, so that the difference covers the two
  // refused requests. The figures are in KiB, which makes the bound below 512 MiB.
  const long before = host->peak_memory_kib();
  expect_refused({
      {"an invalid pattern", file_request("search", json_object({{"pattern", "(unclosed"}})), 400,
       "", "Invalid pattern: "},
      {"a pattern of 32 MiB", file_request("search", json_object({{"pattern", alternatives}})), 400,
       "", "Invalid pattern: "},
  });
  // The request and its parsed copy (more under a sanitizer); compiled, the pattern took
  // over a gigabyte.
  EXPECT_LT(host->peak_memory_kib() - before, 512 * 1024);
  // The length is odd, so the cut leaves an "a" at the end and the pattern is still a whole list
  // of alternatives.
  alternatives.resize(128 * 1024 - 1);  // as long as one command-line argument can be
  EXPECT_EQ(post("search", json_object({{"pattern", alternatives}})).status, 200);
  stop();
}

}  // namespace
}  // namespace host_test
