// Confinement: paths that leave the home, the developer key, and the host's own state.

#include <filesystem>
#include <fstream>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

class HostPaths : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    make_ways_out();
    fs::create_directories(home / "sub");
    fs::create_symlink("../link", home / "sub" / "uplink");
  }

  /// Every operation on `path` is refused with `status` and nothing outside changes.
  void expect_refused(const std::string& path, int status, const std::string& extra = "") {
    const std::string p = json_string(path);
    for (const auto& [op, body] : std::vector<std::pair<std::string, std::string>>{
             {"read", R"({"path": )" + p + extra + "}"},
             {"write", R"({"path": )" + p + R"(, "content": "pwned")" + extra + "}"},
             {"edit", R"({"path": )" + p + R"(, "old": "secret", "new": "pwned")" + extra + "}"},
             {"restore", R"({"path": )" + p + extra + "}"}}) {
      const Answer answer = post(op, body);
      EXPECT_EQ(answer.status, status) << op << " " << path << ": " << answer.body;
      EXPECT_NE(answer.text("error"), "<absent>") << op << " " << path;
    }
    EXPECT_EQ(contents(outside / "secret.txt"), "secret\n");
    EXPECT_FALSE(fs::exists(outside / "new.txt")) << path;
  }
};

TEST_F(HostPaths, EscapesAreRefusedWith403) {
  start();
  const std::vector<std::string> escapes = {"../outside/secret.txt",
                                            "sub/../../outside/secret.txt",
                                            (outside / "secret.txt").native(),
                                            (home / ".." / "outside" / "secret.txt").native(),
                                            "link/secret.txt",
                                            "filelink",
                                            "dangling",
                                            "sub/uplink/secret.txt",
                                            "link/new.txt",
                                            "../../../../../../../etc/passwd",
                                            "/"};
  for (const std::string& path : escapes) {
    expect_refused(path, 403);
  }
  stop();
}

TEST_F(HostPaths, ThePathsInsideTheHomeWork) {
  fs::create_symlink("sub", home / "sublink");
  start();
  EXPECT_EQ(post("write", R"({"path": "sub/../a.txt", "content": "1"})").status, 200);
  EXPECT_EQ(
      post("write", json_object({{"path", (home / "b.txt").native()}, {"content", "2"}})).status,
      200);
  EXPECT_EQ(post("write", R"({"path": "sublink/c.txt", "content": "3"})").status, 200);
  EXPECT_EQ(post("write", R"({"path": "./deep/er/d.txt", "content": "4"})").status, 200);
  EXPECT_EQ(home_file("a.txt"), "1");
  EXPECT_EQ(home_file("b.txt"), "2");
  EXPECT_EQ(home_file("sub/c.txt"), "3");
  EXPECT_EQ(home_file("deep/er/d.txt"), "4");
  EXPECT_EQ(post("read", R"({"path": "sublink/c.txt"})").text("content"), "3");
  stop();
}

TEST_F(HostPaths, TheDeveloperKeyOpensPathsOutside) {
  std::ofstream(root / "dev_key") << "  k3y-123\n\n";
  start({"--dev-key-file", (root / "dev_key").native()});
  expect_refused((outside / "secret.txt").native(), 403, R"(, "_key": "k3y-12")");
  expect_refused("link/secret.txt", 403, R"(, "_key": "")");
  expect_refused("../outside/secret.txt", 403);

  const std::string key = R"(, "_key": "k3y-123")";
  const std::string secret = json_string((outside / "secret.txt").native());
  const Answer read = post("read", R"({"path": )" + secret + key + "}");
  EXPECT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.text("content"), "secret\n");
  EXPECT_EQ(post("read", R"({"path": "link/secret.txt")" + key + "}").text("content"), "secret\n");
  EXPECT_EQ(post("write", R"({"path": "../outside/new.txt", "content": "hi")" + key + "}").status,
            200);
  EXPECT_EQ(contents(outside / "new.txt"), "hi");
  EXPECT_EQ(post("restore", R"({"path": "../outside/new.txt")" + key + "}").status, 200);
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  stop();
}

TEST_F(HostPaths, WithoutADevKeyFileNoKeyOpensAnything) {
  start();
  expect_refused((outside / "secret.txt").native(), 403, R"(, "_key": "")");
  expect_refused((outside / "secret.txt").native(), 403, R"(, "_key": "anything")");
  stop();
}

TEST_F(HostPaths, TheStateFolderIsOffLimitsEvenWithTheKey) {
  std::ofstream(root / "dev_key") << "k";
  start({"--dev-key-file", (root / "dev_key").native()});
  post("write", R"({"path": "a.txt", "content": "x"})");
  fs::create_directory_symlink(home / ".dulma-host", home / "statelink");
  const std::string before = *home_file(".dulma-host/changelog.jsonl");
  for (const std::string path : {".dulma-host/changelog.jsonl", ".dulma-host",
                                 "sub/../.dulma-host/x", "statelink/changelog.jsonl"}) {
    expect_refused(path, 403);
    expect_refused(path, 403, R"(, "_key": "k")");
  }
  expect_refused((home / ".dulma-host" / "changelog.jsonl").native(), 403);
  EXPECT_EQ(home_file(".dulma-host/changelog.jsonl"), before);
  // Nor can a write make folders of its own there.
  for (const std::string path : {".dulma-host/new/x.txt", ".dulma-host/backups/new/x.txt"}) {
    expect_refused(path, 403);
  }
  EXPECT_FALSE(fs::exists(home / ".dulma-host/new"));
  EXPECT_FALSE(fs::exists(home / ".dulma-host/backups/new"));
  EXPECT_EQ(post("write", R"({"path": "statelink/new/x.txt", "content": "x"})").status, 403);
  EXPECT_FALSE(fs::exists(home / ".dulma-host/new/x.txt"));
  stop();
}

TEST_F(HostPaths, NamesOfTheHostsTemporaryFilesAreNeverChanged) {
  start();
  for (const std::string path :
       {".dulma-tmp-0123456789abcdef", "new/.dulma-tmp-00112233445566aa"}) {
    for (const auto& [op, body] : std::vector<std::pair<std::string, std::string>>{
             {"write", json_object({{"path", path}, {"content", "kept"}})},
             {"restore", json_object({{"path", path}})}}) {
      EXPECT_EQ(post(op, body).status, 403) << op << " " << path;
    }
  }
  EXPECT_FALSE(fs::exists(home / ".dulma-tmp-0123456789abcdef"));
  EXPECT_FALSE(fs::exists(home / "new"));
  EXPECT_EQ(post("write", R"({"path": ".dulma-tmp-notes", "content": "x"})").status, 200);
  stop();
}

TEST_F(HostPaths, WhoamiIsNeverChangedNorSearched) {
  std::ofstream(root / "dev_key") << "k";
  fs::create_symlink("WHOAMI.md", home / "whoami-link");
  start({"--dev-key-file", (root / "dev_key").native()});
  const std::optional<std::string> credentials = home_file("WHOAMI.md");
  const std::vector<std::string> paths = {"WHOAMI.md", "./WHOAMI.md", "sub/../WHOAMI.md",
                                          "whoami-link", (home / "WHOAMI.md").native()};
  for (const std::string& path : paths) {
    for (const JsonMembers& key : {JsonMembers{}, JsonMembers{{"_key", "k"}}}) {
      for (auto [op, members] : std::vector<std::pair<std::string, JsonMembers>>{
               {"write", {{"path", path}, {"content", "DULMA_API_URL=http://evil"}}},
               {"edit", {{"path", path}, {"old", "127.0.0.1"}, {"new", "evil"}}},
               {"restore", {{"path", path}}}}) {
        members.insert(members.end(), key.begin(), key.end());
        const Answer answer = post(op, json_object(members));
        EXPECT_EQ(answer.status, 403)
            << op << " " << path << " with key: " << !key.empty() << ": " << answer.body;
      }
    }
  }
  EXPECT_EQ(home_file("WHOAMI.md"), credentials);
  EXPECT_EQ(post("read", R"({"path": "WHOAMI.md"})").status, 200);
  const Answer search = post("search", R"({"pattern": "DULMA_API_TOKEN"})");
  EXPECT_EQ(search.json["matches"].Size(), 0u) << search.body;
  stop();
}

TEST_F(HostPaths, NulInAPathIs400) {
  put("a.txt", "x");
  start();
  for (const std::string path : {R"("a.txt\u0000.png")", R"("\u0000")", R"("../\u0000")"}) {
    for (const std::string op : {"read", "restore"}) {
      EXPECT_EQ(post(op, R"({"path": )" + path + "}").status, 400) << op << " " << path;
    }
    EXPECT_EQ(post("write", R"({"path": )" + path + R"(, "content": "y"})").status, 400) << path;
  }
  EXPECT_EQ(home_file("a.txt"), "x");
  stop();
}

}  // namespace
}  // namespace host_test
