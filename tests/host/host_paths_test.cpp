// Confinement: paths that leave the home, the developer key, and the host's own state.

#include <filesystem>
#include <fstream>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

// Adds a two-step way out to the base fixture's files: `sub/uplink` leads to `link`, which itself
// leads outside the home. `every_operation` turns one path into a refusal row per file operation,
// so a test lists paths and leaves the request bodies to it.
class HostPaths : public HostFixture {
 protected:
  // The base set-up has to run first, since the lines below build inside its `home`. `sub` must
  // exist before the link placed in it. A relative link target counts from the link's own folder,
  // so `../link` in `home/sub` names `home/link`.
  void SetUp() override {
    HostFixture::SetUp();
    make_ways_out();
    fs::create_directories(home / "sub");
    fs::create_symlink("../link", home / "sub" / "uplink");
  }

  /// Every operation on `path`, refused with `status`; `extra` goes into each body.
  std::vector<Refusal> every_operation(const std::string& path, int status,
                                       const std::string& extra = "") const {
    // `p` carries its own JSON quotes, so the bodies below add none around it. `extra` goes in
    // just before the closing brace and so has to start with a comma: `, "_key": "k"` after path
    // `a` gives `{"path": "a", "_key": "k"}`.
    const std::string p = json_string(path);
    std::vector<Refusal> rows;
    // The edit looks for "secret", which the file outside does contain, so a refusal there comes
    // from the path and not from text that was not found.
    for (const auto& [op, body] : std::vector<std::pair<std::string, std::string>>{
             {"read", R"({"path": )" + p + extra + "}"},
             {"write", R"({"path": )" + p + R"(, "content": "pwned")" + extra + "}"},
             {"edit", R"({"path": )" + p + R"(, "old": "secret", "new": "pwned")" + extra + "}"},
             {"restore", R"({"path": )" + p + extra + "}"}}) {
      // The label includes `extra`, so that a failure tells the row with a key from the row
      // without one.
      rows.push_back({op + " " + path + extra, file_request(op, body), status});
    }
    return rows;
  }
};

// Sends paths that end outside the home by `..`, by absolute name and through links, and expects
// 403 whether or not the target exists.
TEST_F(HostPaths, EscapesAreRefusedWith403) {
  start_with_a_change();
  // The spellings defeat simpler checks. `sub/../../outside` starts in a real folder and leaves
  // only at the second `..`. `home/../outside` begins with the home's own text, so comparing
  // prefixes would let it through. `sub/uplink` needs two links followed before it leaves.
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
  const std::string outside_new = json_string((outside / "new.txt").native());
  const std::string outside_secret = json_string((outside / "secret.txt").native());
  std::vector<Refusal> rows = {
      {"escape by ..", file_request("write", R"({"path": "../outside/new.txt", "content": "x"})"),
       403},
      {"escape by .. inside",
       file_request("edit",
                    R"({"path": "folder/../../outside/secret.txt", "old": "secret", "new": "x"})"),
       403},
      {"absolute path outside",
       file_request("write", R"({"path": )" + outside_new + R"(, "content": "x"})"), 403},
      {"absolute path, restore", file_request("restore", R"({"path": )" + outside_secret + "}"),
       403},
      {"symlinked folder out", file_request("write", R"({"path": "link/new.txt", "content": "x"})"),
       403},
      {"symlinked file out",
       file_request("edit", R"({"path": "filelink", "old": "secret", "new": "x"})"), 403},
      {"dangling symlink out", file_request("write", R"({"path": "dangling", "content": "x"})"),
       403},
  };
  // Eleven paths by four operations add 44 rows to the seven above, 51 in all.
  for (const std::string& path : escapes) {
    const std::vector<Refusal> each = every_operation(path, 403);
    rows.insert(rows.end(), each.begin(), each.end());
  }
  expect_refused(rows);
  stop();
}

// The counterpart of the escapes: `..`, an absolute path and a symbolic link are each accepted
// when the path ends inside the home. A host that refused these forms outright would pass the test
// above and fail here.
TEST_F(HostPaths, ThePathsInsideTheHomeWork) {
  fs::create_symlink("sub", home / "sublink");
  start();
  EXPECT_EQ(post("write", R"({"path": "sub/../a.txt", "content": "1"})").status, 200);
  EXPECT_EQ(
      post("write", json_object({{"path", (home / "b.txt").native()}, {"content", "2"}})).status,
      200);
  EXPECT_EQ(post("write", R"({"path": "sublink/c.txt", "content": "3"})").status, 200);
  // This test creates neither `deep` nor `er`, so the write has to make the missing folders
  // itself.
  EXPECT_EQ(post("write", R"({"path": "./deep/er/d.txt", "content": "4"})").status, 200);
  EXPECT_EQ(home_file("a.txt"), "1");
  EXPECT_EQ(home_file("b.txt"), "2");
  // Written as `sublink/c.txt`. Finding it under `sub` shows that the write went through the link
  // and did not replace it with a folder.
  EXPECT_EQ(home_file("sub/c.txt"), "3");
  EXPECT_EQ(home_file("deep/er/d.txt"), "4");
  EXPECT_EQ(post("read", R"({"path": "sublink/c.txt"})").text("content"), "3");
  stop();
}

TEST_F(HostPaths, LinkTargetsAreFollowedAsTheKernelFollowsThem) {
  fs::create_directories(home / "sub" / "deep");
  // The two files share a name but not their text, so the read below tells which of them the link
  // `x` reached.
  put("f.txt", "top\n");
  put("sub/f.txt", "sub\n");
  fs::create_directory_symlink("sub/deep", home / "ld");
  // Cancelling `ld/..` as text would leave `f.txt` at the top of the home.
  fs::create_symlink("ld/../f.txt", home / "x");  // ".." from where ld really is: sub
  fs::create_directory_symlink(".", home / "dot");
  // Here the textual shortcut errs the other way: cancelling `dot/..` leaves `outside/secret.txt`,
  // which looks like a path inside the home.
  fs::create_symlink("dot/../outside/secret.txt", home / "up");  // ".." from the home: out
  start_with_a_change();
  EXPECT_EQ(post("read", R"({"path": "x"})").text("content"), "sub\n");
  EXPECT_EQ(post("write", R"({"path": "x", "content": "new\n"})").status, 200);
  EXPECT_EQ(home_file("sub/f.txt"), "new\n");
  // A write resolved differently from the read would have landed here.
  EXPECT_EQ(home_file("f.txt"), "top\n");
  expect_refused(every_operation("up", 403));
  stop();
}

// The home may be given through a symbolic link or as a relative path. Absolute paths under either
// name of the folder must then still count as inside it.
TEST_F(HostPaths, TheHomeAsSpelledIsTheHome) {
  fs::create_directory_symlink(home, root / "alias");
  // The first pass gives the link's absolute path and no working folder. The second gives `.` and
  // runs the host in the link, with PWD naming the link and not the real folder.
  for (const auto& [spelling, directory] :
       std::vector<std::pair<fs::path, fs::path>>{{root / "alias", ""}, {".", root / "alias"}}) {
    host = std::make_unique<HostProcess>(spelling, std::vector<std::string>{}, root / "stderr.txt",
                                         directory);
    // The name depends on the spelling's length, `by-1.txt` for `.`, so a file left by the first
    // pass cannot satisfy the check of the second.
    const std::string name = "by-" + std::to_string(spelling.native().size()) + ".txt";
    for (const fs::path& folder : {root / "alias", home}) {
      const Answer answer =
          post("write", json_object({{"path", (folder / name).native()}, {"content", "in"}}));
      EXPECT_EQ(answer.status, 200) << folder << ": " << answer.body;
    }
    EXPECT_EQ(home_file(name), "in");
    stop();
  }
}

TEST_F(HostPaths, TheDeveloperKeyOpensPathsOutside) {
  // The blanks and newlines around the key are deliberate: the requests below send it bare and
  // must match.
  std::ofstream(root / "dev_key") << "  k3y-123\n\n";
  start_with_a_change({"--dev-key-file", (root / "dev_key").native()});
  // This key is the right one short of its last character, so a match on a prefix alone is not
  // enough.
  std::vector<Refusal> rows =
      every_operation((outside / "secret.txt").native(), 403, R"(, "_key": "k3y-12")");
  for (const std::vector<Refusal>& more :
       {every_operation("link/secret.txt", 403, R"(, "_key": "")"),
        every_operation("../outside/secret.txt", 403)})
    rows.insert(rows.end(), more.begin(), more.end());
  expect_refused(rows);

  const std::string key = R"(, "_key": "k3y-123")";
  const std::string secret = json_string((outside / "secret.txt").native());
  // With the full key the same file opens by absolute path, then through a link, and a write goes
  // out by `..`.
  const Answer read = post("read", R"({"path": )" + secret + key + "}");
  EXPECT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.text("content"), "secret\n");
  EXPECT_EQ(post("read", R"({"path": "link/secret.txt")" + key + "}").text("content"), "secret\n");
  EXPECT_EQ(post("write", R"({"path": "../outside/new.txt", "content": "hi")" + key + "}").status,
            200);
  EXPECT_EQ(contents(outside / "new.txt"), "hi");
  EXPECT_EQ(post("restore", R"({"path": "../outside/new.txt")" + key + "}").status, 200);
  // The write above created this file, so restoring the state before it means removing the file.
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  stop();
}

// With no key file configured, sending a `_key` member gains nothing: the answer stays 403 for the
// four operations.
TEST_F(HostPaths, WithoutADevKeyFileNoKeyOpensAnything) {
  start_with_a_change();
  std::vector<Refusal> rows =
      every_operation((outside / "secret.txt").native(), 403, R"(, "_key": "")");
  const std::vector<Refusal> more =
      every_operation((outside / "secret.txt").native(), 403, R"(, "_key": "anything")");
  rows.insert(rows.end(), more.begin(), more.end());
  expect_refused(rows);
  stop();
}

TEST_F(HostPaths, TheStateFolderIsOffLimitsEvenWithTheKey) {
  std::ofstream(root / "dev_key") << "k";
  start_with_a_change({"--dev-key-file", (root / "dev_key").native()});
  // Gives the state folder a second name without `.dulma-host` in it, so a check on the spelling
  // of the request alone would miss it.
  fs::create_directory_symlink(home / ".dulma-host", home / "statelink");
  std::vector<Refusal> rows = {
      {"the host's state",
       file_request("write", R"({"path": ".dulma-host/changelog.jsonl", "content": "x"})"), 403}};
  // Appends to `rows` through a reference, which is why the lambda can be called while the list is
  // still being built.
  auto add = [&rows](const std::vector<Refusal>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
  };
  // Each path is tried without a key and with the correct one. The key lifts the confinement to
  // the home, as the developer key test shows, but not this rule.
  for (const std::string path : {".dulma-host/changelog.jsonl", ".dulma-host",
                                 "sub/../.dulma-host/x", "statelink/changelog.jsonl"}) {
    add(every_operation(path, 403));
    add(every_operation(path, 403, R"(, "_key": "k")"));
  }
  add(every_operation((home / ".dulma-host" / "changelog.jsonl").native(), 403));
  // Nor can a write make folders of its own there.
  for (const std::string path : {".dulma-host/new/x.txt", ".dulma-host/backups/new/x.txt"})
    add(every_operation(path, 403));
  rows.push_back({"a folder made below the state through a link",
                  file_request("write", R"({"path": "statelink/new/x.txt", "content": "x"})"),
                  403});
  expect_refused(rows);
  stop();
}

// A name made of `.dulma-tmp-` and sixteen hexadecimal digits is refused for write and restore,
// also in a folder that does not exist yet.
TEST_F(HostPaths, NamesOfTheHostsTemporaryFilesAreNeverChanged) {
  start_with_a_change();
  std::vector<Refusal> rows;
  for (const std::string path :
       {".dulma-tmp-0123456789abcdef", "new/.dulma-tmp-00112233445566aa"}) {
    for (const auto& [op, body] : std::vector<std::pair<std::string, std::string>>{
             {"write", json_object({{"path", path}, {"content", "kept"}})},
             {"restore", json_object({{"path", path}})}}) {
      rows.push_back({op + " " + path, file_request(op, body), 403});
    }
  }
  expect_refused(rows);
  // The prefix alone is not reserved: `notes` is no run of sixteen hexadecimal digits, so this is
  // an ordinary file.
  EXPECT_EQ(post("write", R"({"path": ".dulma-tmp-notes", "content": "x"})").status, 200);
  stop();
}

TEST_F(HostPaths, WhoamiIsNeverChangedNorSearched) {
  std::ofstream(root / "dev_key") << "k";
  fs::create_symlink("WHOAMI.md", home / "whoami-link");
  // The target passes through `made`, which this test does not create. The link resolves to
  // WHOAMI.md only once that folder exists, so a check made before the write creates folders would
  // find nothing to refuse.
  fs::create_symlink("made/../WHOAMI.md", home / "whoami-past-a-new-folder");
  start_with_a_change({"--dev-key-file", (root / "dev_key").native()});
  const std::vector<std::string> paths = {"WHOAMI.md", "./WHOAMI.md", "sub/../WHOAMI.md",
                                          "whoami-link", (home / "WHOAMI.md").native()};
  std::vector<Refusal> rows = {
      {"a write past a folder it makes",
       file_request("write", R"({"path": "whoami-past-a-new-folder", "content": "x"})"), 403}};
  for (const std::string& path : paths) {
    for (const JsonMembers& key : {JsonMembers{}, JsonMembers{{"_key", "k"}}}) {
      // `auto` copies each pair, so the key can be appended to `members` below. Five paths, with
      // and without the key, by three operations give 30 rows.
      for (auto [op, members] : std::vector<std::pair<std::string, JsonMembers>>{
               {"write", {{"path", path}, {"content", "DULMA_API_URL=http://evil"}}},
               {"edit", {{"path", path}, {"old", "127.0.0.1"}, {"new", "evil"}}},
               {"restore", {{"path", path}}}}) {
        members.insert(members.end(), key.begin(), key.end());
        rows.push_back({op + " " + path + (key.empty() ? "" : " with the key"),
                        file_request(op, json_object(members)), 403});
      }
    }
  }
  expect_refused(rows);
  // Reading stays allowed; the rule covers changes and search.
  EXPECT_EQ(post("read", R"({"path": "WHOAMI.md"})").status, 200);
  // WHOAMI.md does hold this name, since the test process reads its token from that line. No
  // matches therefore means that search skips the file.
  const Answer search = post("search", R"({"pattern": "DULMA_API_TOKEN"})");
  EXPECT_EQ(search.json["matches"].Size(), 0u) << search.body;
  stop();
}

TEST_F(HostPaths, MalformedPathsAre400) {
  fs::create_directories(home / "folder");
  start_with_a_change();
  std::vector<Refusal> rows = {
      {"NUL in a path", file_request("write", R"({"path": "notes.txt\u0000.png", "content": "x"})"),
       400},
      {"NUL in a folder name",
       file_request("write", R"({"path": "new\u0000/x.txt", "content": "x"})"), 400},
      {"a name too long",
       file_request("write", R"({"path": ")" + std::string(300, 'n') + R"(", "content": "x"})"),
       400},
      {"through a file", file_request("write", R"({"path": "notes.txt/x", "content": "x"})"), 400},
  };
  for (const std::string path : {R"("a.txt\u0000.png")", R"("\u0000")", R"("../\u0000")"}) {
    for (const std::string op : {"read", "restore"})
      rows.push_back({op + " " + path, file_request(op, R"({"path": )" + path + "}"), 400});
    rows.push_back({"write " + path,
                    file_request("write", R"({"path": )" + path + R"(, "content": "y"})"), 400});
  }
  expect_refused(rows);
  stop();
}

}  // namespace
}  // namespace host_test
