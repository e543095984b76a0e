// A host killed (SIGKILL, by its PID) in the middle of a change: at its next start the
// change is whole, with its backup and its changelog line, or not there at all.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace host_test {
namespace {

using HostKill = HostFixture;

TEST_F(HostKill, AChangeThatTookEffectGetsItsChangelogLineAtTheNextStart) {
  put("a.txt", "v1\n");
  start();
  ASSERT_EQ(post("write", R"({"path": "a.txt", "content": "v2\n"})").status, 200);
  // The next change blocks writing its changelog line, after its file has changed, and is
  // killed there.
  const int fifo = block_changelog();
  ASSERT_GE(fifo, 0);
  auto writing = std::async(std::launch::async, [&] {
    return send_raw(host->port(), file_request("write", R"({"path": "a.txt", "content": "v3\n"})"));
  });
  for (auto waited = 0ms; home_file("a.txt") != "v3\n" && waited < 120s; waited += 10ms)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(home_file("a.txt"), "v3\n");
  EXPECT_EQ(host->stop(SIGKILL), -1);
  EXPECT_EQ(writing.get().status, 0) << "answered before it was whole";
  ::close(fifo);
  put_changelog_back();

  start();
  const Answer entries = post("changelog", "{}");
  EXPECT_EQ(entries.json["count"].GetInt(), 2) << entries.body;
  EXPECT_TRUE(fs::is_empty(home / ".dulma-host" / "pending"));
  EXPECT_EQ(post("restore", R"({"path": "a.txt"})").status, 200);
  EXPECT_EQ(home_file("a.txt"), "v2\n");
  stop();
}

}  // namespace
}  // namespace host_test
