// The line diff called directly: shortest edit scripts, the unified format, and the bound
// on its work.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/diff/line_diff.hpp"
#include "host/diff/unified_diff.hpp"

namespace {

// A plain table serves as the yardstick for diff_lines(): best[i][j] is the longest common run,
// gaps allowed, of the first i and j lines, and row and column 0 stay zero for empty input. For a,
// b against b, c the match gives best[2][1] = 1, which best[2][2] carries over. Time and memory
// grow with the product of the lengths, so it suits short lists.
std::size_t lcs_length(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<std::size_t>> best(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      best[i][j] =
          a[i - 1] == b[j - 1] ? best[i - 1][j - 1] + 1 : std::max(best[i - 1][j], best[i][j - 1]);
    }
  }
  return best[a.size()][b.size()];
}

std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Both ends are included, and a range that ends before it starts gives an empty text.
std::string numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += std::to_string(i) + "\n";
  return text;
}

TEST(LineDiff, FindsAShortestScriptFromOldToNew) {
  // The fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 random(14);
  auto some_lines = [&] {
    std::vector<std::string> lines(std::uniform_int_distribution<std::size_t>(0, 30)(random));
    // Four letters over up to 30 lines repeat often, which gives many ways to line the texts up
    // and so many chances to pick one that is too long.
    for (std::string& line : lines) line = std::string(1, "abcd"[random() % 4]);
    return lines;
  };
  for (int round = 0; round < 5000; ++round) {
    const std::vector<std::string> a = some_lines(), b = some_lines();
    const std::string old_text = text_of(a), new_text = text_of(b);
    const LineTable old_lines(old_text), new_lines(new_text);
    const std::optional<LineEdits> edits = diff_lines(old_lines, new_lines, 1'000'000);
    ASSERT_TRUE(edits);
    // What is left of the old text after the deletions must equal what is left of the new one
    // without the insertions; that makes the script valid. Its length is both sizes less twice the
    // kept lines, so keeping as many as lcs_length() finds makes it shortest.
    std::vector<std::string> kept_old, kept_new;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!edits->deleted[i]) kept_old.push_back(a[i]);
    for (std::size_t j = 0; j < b.size(); ++j)
      if (!edits->inserted[j]) kept_new.push_back(b[j]);
    ASSERT_EQ(kept_old, kept_new) << old_text << "--\n" << new_text;
    EXPECT_EQ(kept_old.size(), lcs_length(a, b)) << old_text << "--\n" << new_text;
  }
}

TEST(LineDiff, GivesUpWhenItsWorkPassesTheBound) {
  std::string old_text, new_text;
  for (int i = 0; i < 20000; ++i) {
    old_text += "old " + std::to_string(i) + "\n";
    new_text += "new " + std::to_string(i) + "\n";
  }
  EXPECT_FALSE(diff_lines(LineTable(old_text), LineTable(new_text), 1'000'000));
  // Few changes in many lines stay cheap.
  const std::string one_changed = numbered(1, 9999) + "changed\n" + numbered(10001, 20000);
  EXPECT_TRUE(diff_lines(LineTable(numbered(1, 20000)), LineTable(one_changed), 1'000'000));
}

TEST(UnifiedDiff, HunksHaveThreeLinesOfContextAndMergeWhenClose) {
  const std::string twenty = numbered(1, 20);
  const std::string head = "--- a/f\n+++ b/f\n";
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {twenty, twenty, ""},
      {twenty, numbered(1, 4) + "five\n" + numbered(6, 20),
       head + "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8"},
      {twenty, numbered(1, 4) + "five\n" + numbered(6, 10) + "eleven\n" + numbered(12, 20),
       head + "@@ -2,13 +2,13 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n 9\n 10\n-11\n+eleven\n 12\n"
              " 13\n 14"},
      {twenty, numbered(1, 4) + "five\n" + numbered(6, 12) + "thirteen\n" + numbered(14, 20),
       head + "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n@@ -10,7 +10,7 @@\n 10\n 11\n"
              " 12\n-13\n+thirteen\n 14\n 15\n 16"},
      {twenty, "zero\n" + twenty, head + "@@ -1,3 +1,4 @@\n+zero\n 1\n 2\n 3"},
      {"x\ny\n", "", head + "@@ -1,2 +0,0 @@\n-x\n-y"},
      {"a\nb", "a\nb\n", head + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b"},
      {"same\n\xff\n", "same\n\xfe\n",
       head + "@@ -1,2 +1,2 @@\n same\n-\xef\xbf\xbd\n+\xef\xbf\xbd"},
  };
  for (const auto& [old_text, new_text, expected] : cases)
    EXPECT_EQ(unified_diff(old_text, new_text, "f"), expected) << old_text << "--\n" << new_text;
}

TEST(UnifiedDiff, IsLeftOutBeyondItsBounds) {
  std::string old_text, new_text;
  for (int i = 0; i < 100000; ++i) {
    old_text += "old " + std::to_string(i) + "\n";
    new_text += "new " + std::to_string(i) + "\n";
  }
  // The two texts have no line in common, so there is no shared start or end to set aside.
  EXPECT_FALSE(unified_diff(old_text, new_text, "f"));
  EXPECT_FALSE(unified_diff("", std::string(max_diff_bytes, 'x'), "f"));
  // Lines both texts share at their ends cost nothing, however many they are.
  const std::string many(max_diff_lines + 10, '\n');
  // The change is on line max_diff_lines + 11 and three lines of context come before it, so the
  // hunk starts at max_diff_lines + 8, the 2097160 in the header. The context lines are empty,
  // which leaves just their leading space.
  EXPECT_EQ(unified_diff(many + "a\n" + many, many + "b\n" + many, "f"),
            "--- a/f\n+++ b/f\n@@ -2097160,7 +2097160,7 @@\n \n \n \n-a\n+b\n \n \n ");
}

}  // namespace
