// A change that fails after its names were swapped, and whose undo fails too. Nothing it
// replaced may go: the host keeps the temporary files and the note of the change, answers
// 500 saying what the file holds, changes that file no more, and its next start settles the
// change as after a crash. The test needs root: it mounts over names.
//
// The change is held while it writes its changelog line (a full FIFO), a file is bind-mounted
// over the name whose rename back is to fail (the kernel renames no mount point), and the
// FIFO is then drained: the line goes in, its sync fails and the change is taken back.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace host_test {
namespace {

using HostFailedUndo = HostFixture;

// A file bind-mounted over `name` for as long as this lives.
class MountedOver {
 public:
  MountedOver(const fs::path& source, const fs::path& name) : name_(name) {
    mounted_ = ::mount(source.c_str(), name.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~MountedOver() {
    if (mounted_) ::umount2(name_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path name_;
  bool mounted_ = false;
};

void drain(int fifo) {
  char buffer[4096];
  while (::read(fifo, buffer, sizeof buffer) > 0) {
  }
}

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST_F(HostFailedUndo, KeepsWhatItReplacedAndLeavesTheChangeToTheNextStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting over a name needs root";
  struct Row {
    std::string op, body;
    std::string changed;  // the text the change puts in a.txt
    bool file_stuck;      // the file's rename back fails; otherwise the backup's
    std::string error, settled;
    int count;  // changelog entries after the next start
    std::string restored;
  };
  const std::string prefix =
      "Cannot complete the change of a.txt (Cannot append to the "
      "changelog: Invalid argument), nor take it back: a.txt ";
  const std::vector<Row> rows = {
      {"write", R"({"path": "a.txt", "content": "v3\n"})", "v3\n", false,
       prefix + "is as it was, and dulma-host puts its backup back when it next starts", "v2\n", 1,
       "v1\n"},
      {"edit", R"({"path": "a.txt", "old": "v2", "new": "v3"})", "v3\n", true,
       prefix + "holds the new text, and dulma-host records the change when it next starts", "v3\n",
       2, "v2\n"},
      {"restore", R"({"path": "a.txt"})", "v1\n", true,
       prefix + "holds the new text, and dulma-host records the change when it next starts", "v1\n",
       2, "v2\n"},
  };
  const fs::path blocker = root / "blocker";
  std::ofstream(blocker) << "mounted\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op + (row.file_stuck ? ", the file stuck" : ", the backup stuck"));
    fs::remove_all(home);
    put("a.txt", "v1\n");
    start();
    ASSERT_EQ(post("write", R"({"path": "a.txt", "content": "v2\n"})").status, 200);
    const fs::path slot = fs::directory_iterator(home / ".dulma-host" / "backups")->path();

    const int fifo = block_changelog();
    auto changing =
        std::async(std::launch::async, [&] { return send(file_request(row.op, row.body)); });
    for (auto waited = 0ms; home_file("a.txt") != row.changed && waited < 120s; waited += 10ms)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(home_file("a.txt"), row.changed);
    Answer answer;
    {
      const MountedOver stuck(blocker, row.file_stuck ? home / "a.txt" : slot);
      ASSERT_TRUE(stuck.mounted()) << std::strerror(errno);
      drain(fifo);
      answer = changing.get();
    }
    ::close(fifo);
    put_changelog_back();
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.text("error"), row.error);
    EXPECT_EQ(entries_in(home / ".dulma-host" / "pending"), 1u);
    const Answer again = post(row.op, row.body);
    EXPECT_EQ(again.status, 500);
    EXPECT_EQ(again.text("error"),
              "A change of a.txt could neither be completed nor taken back; dulma-host settles "
              "it when it next starts, and changes a.txt only after that");

    stop();
    start();
    EXPECT_EQ(home_file("a.txt"), row.settled);
    EXPECT_EQ(post("changelog", "{}").json["count"].GetInt(), row.count);
    EXPECT_EQ(entries_in(home / ".dulma-host" / "pending"), 0u);
    EXPECT_EQ(entries_in(home / ".dulma-host" / "backups"), 1u);
    EXPECT_EQ(entries_in(home), 3u);  // a.txt, WHOAMI.md and the state folder
    EXPECT_EQ(post("restore", R"({"path": "a.txt"})").status, 200);
    EXPECT_EQ(home_file("a.txt"), row.restored);
    stop();
  }
}

}  // namespace
}  // namespace host_test
