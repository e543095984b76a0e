// Start-up, credentials, authentication, whoami and stopping.

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

using HostStartup = HostFixture;

TEST_F(HostStartup, WritesPrivateWhoamiAndPrintsOnlyTheUrl) {
  start();
  const std::string whoami = *home_file("WHOAMI.md");
  // The newlines on both sides make this match a whole line, so a longer value or another prefix
  // would not pass.
  EXPECT_NE(whoami.find("\nDULMA_API_URL=" + host->url() + "\n"), std::string::npos) << whoami;
  EXPECT_NE(whoami.find("\nDULMA_API_TOKEN=" + host->token() + "\n"), std::string::npos) << whoami;
  EXPECT_EQ(host->url().rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_GT(host->port(), 0);
  EXPECT_GE(host->token().size(), 32u);

  struct stat info {};
  ASSERT_EQ(::stat((home / "WHOAMI.md").c_str(), &info), 0);
  // st_mode also holds the file type, which the mask removes; 0600 leaves reading and writing to
  // the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(host->stop(SIGTERM), 0);
  // Compared whole after the stop, so one more line on stdout at any time in the run would fail
  // it; stderr may say anything but the token.
  EXPECT_EQ(host->stdout_text(), host->url() + "\n");
  const std::string err = *contents(root / "stderr.txt");
  EXPECT_EQ(err.find(host->token()), std::string::npos);
}

TEST_F(HostStartup, EachStartHasAFreshTokenAndSigintAlsoStopsCleanly) {
  start();
  const std::string first = host->token();
  EXPECT_EQ(host->stop(SIGINT), 0);
  start();
  EXPECT_NE(host->token(), first);
  stop();
}

TEST_F(HostStartup, RefusesBadOptions) {
  // 70000 is past 65535, the highest TCP port; the second option is unknown and the third names a
  // file that does not exist.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port", "70000"}, std::vector<std::string>{"--bogus"},
        std::vector<std::string>{"--dev-key-file", (root / "none").native()}}) {
    EXPECT_THROW(HostProcess(home, args, root / "stderr.txt"), std::runtime_error) << args[0];
  }
}

TEST_F(HostStartup, OneHostPerHome) {
  start();
  // Has the form of a leftover that start-up removes, and is made after the first host's own
  // start. A second process that tidied the home before finding it taken would delete it, which
  // the check further down would show.
  put(".dulma-tmp-0123456789abcdef", "a change in flight");
  const std::optional<std::string> credentials = home_file("WHOAMI.md");
  // Run as a plain child and not through HostProcess, which throws when a start fails, so the exit
  // status and both output streams can be examined.
  test_support::ChildCommand second;
  second.program = host_binary();
  second.argv = {host_binary(), "--home", home.native()};
  second.env = test_support::current_environment();
  second.timeout = std::chrono::seconds(120);
  const test_support::ChildOutcome outcome = test_support::run_child(second);
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_NE(outcome.err.find(home.native()), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("process " + std::to_string(host->pid())), std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(home_file(".dulma-tmp-0123456789abcdef"), "a change in flight");
  EXPECT_EQ(home_file("WHOAMI.md"), credentials);
  EXPECT_EQ(post("write", R"({"path": "a.txt", "content": "x"})").status, 200);
  stop();
}

TEST_F(HostStartup, APortInUseIsRefusedNotShared) {
  start();
  // A home of its own leaves the port as the only thing the two hosts could clash over.
  fs::path other_home = root / "other";
  fs::create_directories(other_home);
  EXPECT_THROW(
      HostProcess(other_home, {"--port", std::to_string(host->port())}, root / "other.txt"),
      std::runtime_error);
  stop();
}

TEST_F(HostStartup, WhoamiReportsIdentityAndWriteRight) {
  start({"--name", "Demo", "--terminal-id", "t-7"});
  const Answer answer = send(whoami_request());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(
      answer.body,
      R"({"terminal_id":"t-7","name":"Demo","dulma_api":true,"dulma_api_read":true,"dulma_api_write":true})");
  stop();

  start({"--read-only"});
  const Answer read_only = send(whoami_request());
  ASSERT_TRUE(read_only.json.IsObject());
  EXPECT_FALSE(read_only.json["dulma_api_write"].GetBool());
  EXPECT_TRUE(read_only.json["dulma_api_read"].GetBool());
  stop();
}

TEST_F(HostStartup, ReadOnlyRefusesChangesButReads) {
  put("notes.txt", "one\n");
  start({"--read-only"});
  std::vector<Refusal> rows;
  for (const auto& [op, body] : std::vector<std::pair<std::string, std::string>>{
           {"write", R"({"path": "notes.txt", "content": "two"})"},
           {"write", R"({"path": "new.txt", "content": "two"})"},
           {"edit", R"({"path": "notes.txt", "old": "one", "new": "two"})"},
           {"restore", R"({"path": "notes.txt"})"}}) {
    rows.push_back({op + " " + body, file_request(op, body), 403});
  }
  expect_refused(rows);
  EXPECT_EQ(post("read", R"({"path": "notes.txt"})").text("content"), "one\n");
  stop();
}

TEST_F(HostStartup, EveryRouteNeedsTheBearerToken) {
  put("secret.txt", "secret\n");
  start_with_a_change();
  const std::string body = R"({"path": "secret.txt"})";
  // Besides no header and a wrong token, these hold the right token with one character more,
  // without its first character, with no scheme and with the wrong scheme. A comparison that
  // stopped at the shorter length, or searched for a part, would let some of them in.
  const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
      {},
      {{"Authorization", "Bearer wrong"}},
      {{"Authorization", "Bearer " + host->token() + "x"}},
      {{"Authorization", "Bearer " + host->token().substr(1)}},
      {{"Authorization", host->token()}},
      {{"Authorization", "Basic " + host->token()}},
  };
  std::vector<Refusal> rows = {
      {"no token",
       http_request("POST", "/api/files/write", {}, R"({"path": "notes.txt", "content": "two"})"),
       401}};
  for (const auto& headers : refused) {
    for (const auto& [method, target] :
         {std::pair{"POST", "/api/files/read"}, std::pair{"GET", "/api/whoami"}}) {
      // method is a const char*, so one side has to be a std::string for the text, not the
      // address, to be compared; GET gets an empty body.
      rows.push_back(
          {target + (headers.empty() ? "" : " " + headers[0].second),
           http_request(method, target, headers, method == std::string("POST") ? body : ""), 401,
           "Missing or invalid bearer token", "", "", "secret"});
    }
  }
  expect_refused(rows);
  stop();
}

TEST_F(HostStartup, RefusesAStateFolderThatIsALinkOrNoFolder) {
  fs::create_directory(outside / "state");
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { fs::create_directory_symlink(outside / "state", home / ".dulma-host"); },
       ".dulma-host is a symbolic link"},
      {[&] { put(".dulma-host", "a file"); }, ".dulma-host is not a folder"},
  };
  for (const auto& [make, message] : cases) {
    // Clears the previous case; on a link this removes the link and not the folder behind it, and
    // on the first pass there is nothing to remove, which is no error.
    fs::remove(home / ".dulma-host");
    make();
    try {
      start();
      ADD_FAILURE() << "the host started despite: " << message;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
    host.reset();
  }
  // A host that followed the link before refusing it could have left something here.
  EXPECT_TRUE(fs::is_empty(outside / "state"));
}

TEST_F(HostStartup, RemovesWhatInterruptedChangesLeftAndNeverListsIt) {
  const std::vector<std::string> left = {".dulma-tmp-0123456789abcdef",
                                         "sub/.dulma-tmp-fedcba9876543210",
                                         ".dulma-host/backups/.dulma-tmp-00112233445566aa"};
  for (const std::string& name : left) put(name, "half a needle");
  // Shares the prefix but not the 16 hex digits that follow it in the names above, so it must be
  // kept.
  put(".dulma-tmp-notours.txt", "a needle of the user's");
  start();
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(home / name)) << name;
  EXPECT_TRUE(fs::exists(home / ".dulma-tmp-notours.txt"));

  // Placed after start-up, so the clean-up cannot account for its absence: search itself has to
  // pass over the name. It also contains the pattern, so without that rule there would be two
  // matches.
  put("late/.dulma-tmp-0011223344556677", "a needle of a change in progress");
  const Answer search = post("search", R"({"pattern": "needle"})");
  ASSERT_EQ(search.json["matches"].Size(), 1u) << search.body;
  EXPECT_STREQ(search.json["matches"][0]["file"].GetString(), ".dulma-tmp-notours.txt");
  stop();
}

}  // namespace
}  // namespace host_test
