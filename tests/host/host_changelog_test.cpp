// changelog: what is recorded, filters, limit and order.

#include <filesystem>
#include <fstream>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

// Turns a changelog answer into short strings, so that a test can compare content and order in one
// step; the time stamps vary and are checked only for their form.
class HostChangelog : public HostFixture {
 protected:
  /// "op file [source]" for each entry, after checking count and the form of ts.
  std::vector<std::string> entries(const std::string& body) {
    const Answer answer = post("changelog", body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::vector<std::string> lines;
    // The expectation above does not stop the test, and looking up a member of a non-object fails
    // an assertion in RapidJSON.
    if (!answer.json.IsObject()) return lines;
    for (const auto& entry : answer.json["entries"].GetArray()) {
      const std::string ts = entry["ts"].GetString();
      EXPECT_EQ(ts.size(), 24u) << ts;  // 2024-05-01T12:34:56.789Z
      EXPECT_EQ(ts.back(), 'Z') << ts;
      std::string line = std::string(entry["op"].GetString()) + " " + entry["file"].GetString();
      if (entry.HasMember("source")) line += std::string(" [") + entry["source"].GetString() + "]";
      lines.push_back(line);
    }
    EXPECT_EQ(answer.json["count"].GetUint64(), lines.size());
    return lines;
  }
};

// Seven requests leave four entries: the read, the search and the refused edit add none. Paths are
// recorded relative to the home however they were sent (./notes/a.txt, the absolute b.md), and the
// source is the User-Agent up to its slash, so "curl/8.0 extra" gives curl and an empty one gives
// no source.
TEST_F(HostChangelog, RecordsChangesNewestFirstAndFilters) {
  start();
  post("write", R"({"path": "notes/a.txt", "content": "one"})", "dulma-api/0.1.0");
  post("edit", R"({"path": "./notes/a.txt", "old": "one", "new": "two"})", "curl/8.0 extra");
  post("write", json_object({{"path", (home / "b.md").native()}, {"content", "b"}}), "");
  post("restore", R"({"path": "notes/a.txt"})", "dulma-api/0.2");
  post("read", R"({"path": "notes/a.txt"})");
  post("search", R"({"pattern": "x"})");
  post("edit", R"({"path": "notes/a.txt", "old": "absent"})");  // refused: not recorded

  EXPECT_EQ(entries("{}"),
            (std::vector<std::string>{"restore notes/a.txt [dulma-api]", "write b.md",
                                      "edit notes/a.txt [curl]", "write notes/a.txt [dulma-api]"}));
  // file and source match a part of the value ("a.t", "api") while op must match whole, so "writ"
  // finds nothing. A null filter counts as not given. A limit of 1e0 means 1, and 10^20, too big
  // for 64 bits, returns all four entries.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {R"({"limit": 2})", {"restore notes/a.txt [dulma-api]", "write b.md"}},
      {R"({"limit": 0})", {}},
      {R"({"limit": 1e0})", {"restore notes/a.txt [dulma-api]"}},
      {R"({"limit": 100000000000000000000})",
       {"restore notes/a.txt [dulma-api]", "write b.md", "edit notes/a.txt [curl]",
        "write notes/a.txt [dulma-api]"}},
      {R"({"op": "write"})", {"write b.md", "write notes/a.txt [dulma-api]"}},
      {R"({"op": "writ"})", {}},
      {R"({"file": "a.t"})",
       {"restore notes/a.txt [dulma-api]", "edit notes/a.txt [curl]",
        "write notes/a.txt [dulma-api]"}},
      {R"({"source": "api"})",
       {"restore notes/a.txt [dulma-api]", "write notes/a.txt [dulma-api]"}},
      {R"({"source": "dulma-api", "op": "write", "file": "notes"})",
       {"write notes/a.txt [dulma-api]"}},
      {R"({"file": "notes", "limit": 1})", {"restore notes/a.txt [dulma-api]"}},
      {R"({"file": null, "op": null, "limit": null})",
       {"restore notes/a.txt [dulma-api]", "write b.md", "edit notes/a.txt [curl]",
        "write notes/a.txt [dulma-api]"}},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(entries(body), expected) << body;
  stop();
}

TEST_F(HostChangelog, DefaultLimitIs50) {
  start();
  // Five more than the default, so the first check shows the cut and the second that the rest are
  // still on record.
  for (int i = 0; i < 55; ++i)
    post("write", R"({"path": "f.txt", "content": ")" + std::to_string(i) + "\"}");
  EXPECT_EQ(entries("{}").size(), 50u);
  EXPECT_EQ(entries(R"({"limit": 60})").size(), 55u);
  stop();
}

TEST_F(HostChangelog, ATornLastLineIsSkippedAndLaterEntriesStillCount) {
  start();
  post("write", R"({"path": "a.txt", "content": "1"})");
  stop();
  // Written while the host is down; the entry breaks off with no newline, as after an interrupted
  // write.
  std::ofstream(home / ".dulma-host" / "changelog.jsonl", std::ios::app)
      << R"({"ts": "2024-01-01T00:00)";
  start();
  EXPECT_EQ(entries("{}"), std::vector<std::string>{"write a.txt [dulma-api]"});
  // Must begin on a line of its own: joined to the torn text it would be unreadable and missing
  // from the next answer.
  post("write", R"({"path": "b.txt", "content": "2"})");
  EXPECT_EQ(entries("{}"),
            (std::vector<std::string>{"write b.txt [dulma-api]", "write a.txt [dulma-api]"}));
  stop();
}

TEST_F(HostChangelog, ALogOfAnySizeIsReadFromItsEndInBoundedMemory) {
  start();
  post("write", R"({"path": "a.txt", "content": "1"})");
  post("write", R"({"path": "b.txt", "content": "2"})");
  stop();
  // Over 1 GiB: a hole of NUL bytes (one unreadable line) before the two entries.
  const fs::path log = home / ".dulma-host" / "changelog.jsonl";
  const std::string entries_text = *home_file(".dulma-host/changelog.jsonl");
  // Emptying first and then growing yields NULs throughout, stored as a hole where the file system
  // supports it; the entries were saved above because this discards them.
  fs::resize_file(log, 0);
  fs::resize_file(log, std::uintmax_t{1} << 30);
  std::ofstream(log, std::ios::app) << "\n" << entries_text;
  start();
  const long before = host->peak_memory_kib();
  EXPECT_EQ(entries(R"({"limit": 1})"), std::vector<std::string>{"write b.txt [dulma-api]"});
  // Fewer entries exist than the default limit of 50, so the search backwards is not satisfied by
  // the second one and meets the hole.
  EXPECT_EQ(entries("{}"),
            (std::vector<std::string>{"write b.txt [dulma-api]", "write a.txt [dulma-api]"}));
  // In KiB: less than 64 MiB of growth, against a log of over 1 GiB.
  EXPECT_LT(host->peak_memory_kib() - before, 64 * 1024);
  stop();
}

}  // namespace
}  // namespace host_test
