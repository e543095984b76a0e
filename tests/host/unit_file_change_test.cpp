// One change of one file, called directly, so that another program can change the file at
// an exact point: after the change read it and before it commits. The host's own files are
// then as they were and the other program's text stays where it put it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "host/base/api_error.hpp"
#include "host/changes/file_change.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

class FileChangeTest : public ::testing::Test {
 protected:
  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().native());
    // Directory iteration has no set order, so the names are sorted before they are compared with
    // a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempDir temp;
  const fs::path home = temp.path();
};

// Reads in binary, so the bytes are compared as they are; a file that cannot be opened gives an
// empty text.
std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(FileChangeTest, AFileChangedSinceItWasReadIsNeitherReplacedNorRemoved) {
  struct Row {
    std::string what;
    std::optional<std::string> text;  // nothing: the change removes the file
    std::function<void(const fs::path&)> other_program;
    std::string left;
  };
  // The rename puts a different file under the same name, while append_in_place below keeps the
  // file and changes its content. A check of just one of the two, identity or content, would miss
  // a case.
  const auto save_by_rename = [](const fs::path& file) {
    std::ofstream(file.native() + "~saved", std::ios::binary) << "their text\n";
    fs::rename(file.native() + "~saved", file);
  };
  const auto append_in_place = [](const fs::path& file) {
    std::ofstream(file, std::ios::binary | std::ios::app) << "their line\n";
  };
  const std::vector<Row> rows = {
      {"a removal, the file saved by rename", std::nullopt, save_by_rename, "their text\n"},
      {"a removal, the file appended to", std::nullopt, append_in_place, "v1\ntheir line\n"},
      {"a new text, the file saved by rename", "host\n", save_by_rename, "their text\n"},
      {"a new text, the file appended to", "host\n", append_in_place, "v1\ntheir line\n"},
  };
  // One host serves all the rows, so a backup, pending file or log entry left by one row would
  // also fail the rows after it.
  HostState host(home, "", false, 1 << 20);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Opening for writing empties the file, which undoes what the row before left in it.
    std::ofstream(home / "a.txt", std::ios::binary) << "v1\n";
    {
      // The change has to be built before other_program runs, as that is when it takes in the
      // file's state. The block around it ends its life before the folders are looked at, so
      // anything it clears away on destruction is gone by then.
      FileChange change(host, resolve_target(host.paths, "a.txt", std::nullopt, Access::change),
                        "a.txt");
      row.other_program(home / "a.txt");
      try {
        change.commit(row.text, "restore", Caller{"test"});
        // Reached when commit() returns without throwing, which would mean the other program's
        // text was overwritten or removed unnoticed.
        ADD_FAILURE() << "committed";
      } catch (const ApiError& error) {
        EXPECT_EQ(error.status, 409) << error.what();
      }
    }
    EXPECT_EQ(text_of(home / "a.txt"), row.left);
    // The exact list also rules out a temporary file left beside a.txt.
    EXPECT_EQ(names_in(home), (std::vector<std::string>{".dulma-host", "a.txt"}));
    EXPECT_EQ(names_in(home / ".dulma-host" / "backups"), std::vector<std::string>{});
    EXPECT_EQ(names_in(home / ".dulma-host" / "pending"), std::vector<std::string>{});
    EXPECT_EQ(host.changelog.query({}).size(), 0u);
  }
}

}  // namespace
