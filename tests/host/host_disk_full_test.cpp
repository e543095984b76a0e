// Changes on a full disk. A change is answered 2xx exactly when the file holds the new text
// and its backup and changelog line are on disk; a change that fails leaves file, backup and
// changelog as they were. The home lives on a small tmpfs of the test's own, filled to leave
// a few pages free, so the test needs root.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

constexpr std::size_t page = 4096;

class HostDiskFull : public HostFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    HostFixture::SetUp();
    disk = root / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1M,mode=0700") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounted = true;
    home = disk / "home";
    fs::create_directory(home);
  }

  void TearDown() override {
    host.reset();
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
    HostFixture::TearDown();
  }

  /// Fills the disk, then frees `pages` pages of it again.
  void leave_free(std::size_t pages) {
    const fs::path filler = disk / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(page, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const off_t full = ::lseek(fd, 0, SEEK_END) / page * page;
    ASSERT_EQ(::ftruncate(fd, full - static_cast<off_t>(pages * page)), 0);
    ::close(fd);
    struct statvfs info {};
    ASSERT_EQ(::statvfs(disk.c_str(), &info), 0);
    ASSERT_EQ(info.f_bavail, pages);
  }

  fs::path disk;
  bool mounted = false;
};

std::string body(const std::string& content) {
  return json_object({{"path", "a.txt"}, {"content", content}});
}

TEST_F(HostDiskFull, AFailedChangeLeavesFileBackupAndChangelogAsTheyWere) {
  const std::string v0(3000, '0'), v1(3000, '1');  // a page each
  put("a.txt", v0);
  start();
  ASSERT_EQ(post("write", body(v1)).status, 200);  // the backup holds v0
  // The changelog now ends a few bytes before a page boundary, so its next line needs a
  // page of its own. A write of two pages then takes five: the backup's, two for the file,
  // the note of the change in progress and the changelog's; each fewer free page makes a
  // later step fail.
  const fs::path changelog = home / ".dulma-host" / "changelog.jsonl";
  const std::size_t pad = (2 * page - 10 - fs::file_size(changelog) % page) % page;
  std::ofstream(changelog, std::ios::app) << std::string(pad, ' ') << "\n";

  for (std::size_t pages = 0; pages < 5; ++pages) {
    leave_free(pages);
    const std::string text(6000, static_cast<char>('a' + pages));
    expect_refused({{std::to_string(pages) + " pages free", file_request("write", body(text)), 500,
                     "", "", "", root.native()}});
  }
  // Nor are folders made for a change that fails.
  leave_free(0);
  expect_refused({{"a write into new folders", file_request("write", R"({"path": "new/deep/a.txt",
                   "content": "x"})"),
                   500}});
  leave_free(5);
  const std::string written(6000, 'f');
  const Answer answer = post("write", body(written));
  EXPECT_EQ(answer.status, 200) << answer.body.substr(0, 100);
  EXPECT_EQ(home_file("a.txt"), written);

  fs::remove(disk / "filler");
  for (const std::string& expected : {v1, written}) {
    EXPECT_EQ(post("restore", R"({"path": "a.txt"})").status, 200);
    EXPECT_EQ(home_file("a.txt"), expected);
  }
  EXPECT_EQ(post("changelog", "{}").json["count"].GetInt(), 4);
  stop();
}

}  // namespace
}  // namespace host_test
