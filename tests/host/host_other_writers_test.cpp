// Another program changes a file while the host is changing it, between the host's read of
// the file and its swap of names: an editor saves it by rename, or a program appends to it.
// The host takes its change back and answers 409; the other program's text stays, and the
// backup and the changelog are as they were.
//
// The host looks the file's backup up after it has read the file and before it renames
// anything, opening the backup files named <stem>-0, <stem>-1, ... until one belongs to the
// file. FIFOs under the first two names hold it there: each open waits for a writer.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace host_test {
namespace {

using HostOtherWriters = HostFixture;

// Waits until the host opens the FIFO for reading, and lets that open complete.
void let_through(const fs::path& fifo) {
  for (auto waited = 0ms; waited < 120s; waited += 1ms) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    ASSERT_EQ(errno, ENXIO) << fifo;
    std::this_thread::sleep_for(1ms);
  }
  FAIL() << "the host never opened " << fifo;
}

void save_by_rename(const fs::path& file) {
  const fs::path saved = file.parent_path() / (file.filename().native() + "~saved");
  std::ofstream(saved, std::ios::binary) << "their text\n";
  fs::rename(saved, file);
}

void append_in_place(const fs::path& file) {
  std::ofstream(file, std::ios::binary | std::ios::app) << "their line\n";
}

TEST_F(HostOtherWriters, AFileChangedDuringAChangeIsLeftAsTheOtherProgramLeftIt) {
  put("a.txt", "v1\n");
  start();
  ASSERT_EQ(post("write", R"({"path": "a.txt", "content": "v2\n"})").status, 200);
  const fs::path backups = home / ".dulma-host" / "backups";
  const fs::path slot = fs::directory_iterator(backups)->path();  // a.txt's, holding v1
  const std::string stem = slot.filename().native().substr(0, slot.filename().native().find('-'));
  const fs::path first = backups / (stem + "-0"), second = backups / (stem + "-1");
  ASSERT_EQ(slot, first);

  struct Row {
    std::string what, op, body;
    std::function<void(const fs::path&)> other_program;
    std::string left;
  };
  const std::vector<Row> rows = {
      {"a write, the file saved by rename", "write", R"({"path": "a.txt", "content": "host\n"})",
       save_by_rename, "their text\n"},
      {"an edit, the file appended to", "edit", R"({"path": "a.txt", "old": "v2", "new": "host"})",
       append_in_place, "v2\ntheir line\n"},
      {"a write, the file appended to", "write", R"({"path": "a.txt", "content": "host\n"})",
       append_in_place, "v2\ntheir line\n"},
      {"an edit, the file saved by rename", "edit",
       R"({"path": "a.txt", "old": "v2", "new": "host"})", save_by_rename, "their text\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    put("a.txt", "v2\n");
    fs::rename(first, root / "backup");
    ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
    auto changing =
        std::async(std::launch::async, [&] { return send(file_request(row.op, row.body)); });
    let_through(first);  // the file is read; the host waits at the second FIFO
    row.other_program(home / "a.txt");
    const Snapshot expected = snapshot({home});
    let_through(second);
    const Answer answer = changing.get();

    EXPECT_EQ(answer.status, 409) << answer.body;
    EXPECT_EQ(answer.text("error"),
              "a.txt changed while the host was changing it; nothing was changed");
    EXPECT_EQ(differences(expected, snapshot({home})), std::vector<std::string>{});
    EXPECT_EQ(home_file("a.txt"), row.left);
    fs::remove(first);
    fs::remove(second);
    fs::rename(root / "backup", first);
  }
  EXPECT_EQ(post("changelog", "{}").json["count"].GetInt(), 1);
  EXPECT_EQ(post("restore", R"({"path": "a.txt"})").status, 200);
  EXPECT_EQ(home_file("a.txt"), "v1\n");
  stop();
}

}  // namespace
}  // namespace host_test
