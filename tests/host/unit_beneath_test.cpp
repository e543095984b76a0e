// Opening folders below the home, called directly: openat2 and the walk by components
// agree, links that stay inside work, and nothing leads out.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host/files/beneath.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using Open = std::function<BeneathFolder(int, const fs::path&, const std::string&, bool)>;

// Each test runs the same calls through both entries of `ways` and expects equal results, so a
// difference between the two implementations shows up under the name of the one that strays.
class Beneath : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home / "a" / "b");
    fs::create_directories(root / "outside");
    std::ofstream(home / "a" / "file.txt") << "x";
    fs::create_directory_symlink("a/b", home / "rel");
    fs::create_directory_symlink(home / "a", home / "abs");
    // From a/b two steps up is the home itself, so this link climbs but stays inside, and its
    // relative path is empty.
    fs::create_directory_symlink("../..", home / "a" / "b" / "back");
    fs::create_directory_symlink(root / "outside", home / "out");
    // From a, one step up is the home and the second is root, so the link leaves the home by a
    // relative path.
    fs::create_directory_symlink("../../outside", home / "a" / "rel-out");
    fs::create_directory_symlink("loop2", home / "loop1");
    fs::create_directory_symlink("loop1", home / "loop2");
    home_fd = UniqueFd(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }

  const std::vector<std::pair<const char*, Open>> ways = {{"openat2", open_folder_beneath},
                                                          {"walk", walk_folder_beneath}};
  test_support::TempDir temp;
  // Members are initialised in the order they are declared: root needs temp, and home needs root.
  const fs::path root = temp.path();
  const fs::path home = root / "home";
  UniqueFd home_fd;
};

TEST_F(Beneath, LinksInsideWorkAndWaysOutAreRefused) {
  struct Case {
    std::string path;
    int error;
    std::string relative;
  };
  // Refused rows leave `relative` out, which makes it empty. In "rel/back/a" rel leads to a/b,
  // back from there to the home, and a gives the answer "a".
  const std::vector<Case> cases = {
      {"", 0, ""},
      {"a", 0, "a"},
      {"a/b", 0, "a/b"},
      {"rel", 0, "a/b"},
      {"abs", 0, "a"},
      {"abs/b", 0, "a/b"},
      {"a/b/back", 0, ""},
      {"rel/back/a", 0, "a"},
      {"out", EXDEV},
      {"a/rel-out", EXDEV},
      {"loop1", ELOOP},
      {"missing", ENOENT},
      {"a/file.txt", ENOTDIR},
      {"a/file.txt/x", ENOTDIR},
  };
  for (const auto& [way, open] : ways) {
    for (const Case& c : cases) {
      const BeneathFolder folder = open(home_fd.get(), home, c.path, false);
      EXPECT_EQ(folder.error, c.error) << way << " " << c.path;
      EXPECT_EQ(folder.relative, c.relative) << way << " " << c.path;
      EXPECT_EQ(static_cast<bool>(folder.fd), c.error == 0) << way << " " << c.path;
    }
  }
}

TEST_F(Beneath, MakesMissingFoldersOnlyInside) {
  for (const auto& [way, open] : ways) {
    // Each way gets a name of its own, or the second would find the folder the first one kept and
    // make nothing.
    const std::string name = std::string("made-by-") + way;
    BeneathFolder kept = open(home_fd.get(), home, name + "/deeper", true);
    EXPECT_EQ(kept.relative, name + "/deeper");
    kept.made.keep();
    EXPECT_TRUE(fs::is_directory(home / name / "deeper")) << way;
    // The result is a temporary that dies with this statement, and as keep() was not called the
    // folder it made goes too; the next check depends on that.
    EXPECT_EQ(open(home_fd.get(), home, "rel/" + name, true).relative, "a/b/" + name);
    EXPECT_FALSE(fs::exists(home / "a/b" / name)) << way << ": made, not kept, still there";
    EXPECT_EQ(open(home_fd.get(), home, "out/" + name, true).error, EXDEV) << way;
  }
  // Checked after both ways have tried to make a folder through the link "out", since an error
  // alone would not show that nothing was made.
  EXPECT_TRUE(fs::is_empty(root / "outside"));
}

}  // namespace
