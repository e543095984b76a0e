// A local process swaps a folder of the home with a symbolic link to a folder outside, over
// and over, while clients write, read and search through that folder. Whatever the timing,
// nothing may land outside the home and nothing from outside may come back.

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

using HostRace = HostFixture;

constexpr auto race_time = std::chrono::seconds(3);
const std::string outside_text = "OUTSIDE-SECRET";

TEST_F(HostRace, SwappingAFolderForALinkOutsideLeaksNothing) {
  put("d/secret.txt", "inside\n");  // the same name as the file outside
  std::ofstream(outside / "secret.txt") << outside_text << "\n";
  fs::create_directory_symlink(outside, home / "s");
  start();
  const Snapshot outside_before = snapshot({outside});

  std::atomic<bool> racing = true;
  std::thread swapper([&] {
    const std::string d = (home / "d").native(), s = (home / "s").native();
    while (racing) ::renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, s.c_str(), RENAME_EXCHANGE);
  });
  std::atomic<int> written = 0, leaked = 0, requests = 0;
  auto client = [&](int id) {
    const auto end = std::chrono::steady_clock::now() + race_time;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i, ++requests) {
      Answer answer;
      switch (i % 4) {
        case 0:
          answer = post("write", R"({"path": "d/new-)" + std::to_string(id) + "-" +
                                     std::to_string(i) + R"(.txt", "content": "x"})");
          break;
        case 1:
          answer = post("write", R"({"path": "d/secret.txt", "content": "inside\n"})");
          break;
        case 2:
          answer = post("read", R"({"path": "d/secret.txt"})");
          break;
        default:
          answer = post("search", R"({"pattern": "OUTSIDE"})");
          break;
      }
      if (answer.status == 200 && i % 4 < 2) ++written;
      if (answer.body.find(outside_text) != std::string::npos) ++leaked;
    }
  };
  std::vector<std::thread> clients;
  for (int id = 0; id < 4; ++id) clients.emplace_back(client, id);
  for (std::thread& thread : clients) thread.join();
  racing = false;
  swapper.join();

  const std::vector<std::string> changed_outside = differences(outside_before, snapshot({outside}));
  std::printf(
      "%d requests, %d writes answered 200; paths outside changed: %zu; answers with "
      "outside text: %d\n",
      requests.load(), written.load(), changed_outside.size(), leaked.load());
  EXPECT_EQ(changed_outside, std::vector<std::string>{});
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(written, 0);  // the race did not just refuse everything
  stop();
}

}  // namespace
}  // namespace host_test
