// What the host refuses, as the tool reports it.

#include <filesystem>
#include <fstream>

#include "tests/host/e2e_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

using EndToEndSafety = EndToEnd;

TEST_F(EndToEndSafety, AWrongTokenIs401) {
  put("a.txt", "x");
  start();
  // The token given here goes into the tool's WHOAMI text in place of the host's, so the address
  // is right and only the credential is wrong.
  const test_support::RunResult read = tool({.args = {"read", "a.txt"}, .token = "not-the-token"});
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(read.out, "");
  EXPECT_EQ(read.err, "Error 401: Missing or invalid bearer token\n");

  const test_support::RunResult status = tool({.args = {"status"}, .token = "not-the-token"});
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(status.err.rfind("Not connected: ", 0), 0u) << status.err;
  EXPECT_NE(status.err.find("401"), std::string::npos) << status.err;
  stop();
}

TEST_F(EndToEndSafety, EscapesAreRefusedAndTheDeveloperKeyOpensThem) {
  std::ofstream(outside / "secret.txt") << "secret\n";
  // Gives a route out of the home whose path, link/secret.txt, has neither a leading slash nor a
  // "..".
  fs::create_directory_symlink(outside, home / "link");
  // The host's key file and the tool's each begin with a byte-order mark in places.
  std::ofstream(root / "host_key") << "\xEF\xBB\xBF"
                                      "dev-key-5e1f\r\n";
  start({"--dev-key-file", (root / "host_key").native()});

  const std::string absolute = (outside / "secret.txt").native();
  for (const std::string& path :
       {std::string("../outside/secret.txt"), absolute, std::string("link/secret.txt"),
        std::string("../../../../../../etc/passwd")}) {
    const test_support::RunResult read = tool({.args = {"read", path}});
    EXPECT_EQ(read.status, 1) << path;
    EXPECT_EQ(read.out, "") << path;
    EXPECT_EQ(read.err, "Error 403: Access denied: " + path + " is outside the terminal home\n");
    const test_support::RunResult write = tool({.args = {"write", path, "pwned"}});
    EXPECT_EQ(write.err, "Error 403: Access denied: " + path + " is outside the terminal home\n");
    // A key that differs from the host's must open no more than having none.
    const test_support::RunResult wrong_key =
        tool({.args = {"read", path}, .dev_key = "dev-key-0000\n"});
    EXPECT_EQ(wrong_key.status, 1) << path;
  }
  EXPECT_EQ(contents(outside / "secret.txt"), "secret\n");

  // The passwd path is left out here, since its content is not the secret line expected of each
  // path.
  for (const std::string& path :
       {std::string("../outside/secret.txt"), absolute, std::string("link/secret.txt")}) {
    // The tool's copy has the mark, two blanks and a newline around the same key, so this passes
    // only if both spellings are reduced to dev-key-5e1f.
    const test_support::RunResult read =
        tool({.args = {"read", path}, .dev_key = "\xEF\xBB\xBF  dev-key-5e1f\n"});
    EXPECT_EQ(read.status, 0) << path << ": " << read.err;
    EXPECT_EQ(read.out, "secret\n") << path;
  }
  const test_support::RunResult write = tool(
      {.args = {"write", "../outside/new.txt", "made with the key"}, .dev_key = "dev-key-5e1f"});
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(contents(outside / "new.txt"), "made with the key");
  stop();
}

TEST_F(EndToEndSafety, ReadOnlyRefusesChangesAndTheStateFolderIsOffLimits) {
  put("a.txt", "keep\n");
  start({"--read-only"});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"write", "a.txt", "x"},
        std::vector<std::string>{"edit", "a.txt", "--old", "keep", "--new", "x"},
        std::vector<std::string>{"restore", "a.txt"}}) {
    const test_support::RunResult result = tool({.args = args});
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.err, "Error 403: This terminal is read-only\n") << args[0];
  }
  EXPECT_EQ(home_file("a.txt"), "keep\n");
  // Reading is allowed under --read-only, so the 403 here comes from the path and not from the
  // mode; the 404 below shows an ordinary read getting through to the file lookup.
  const test_support::RunResult state = tool({.args = {"read", ".dulma-host/changelog.jsonl"}});
  EXPECT_EQ(
      state.err,
      "Error 403: Access denied: .dulma-host/changelog.jsonl belongs to the host's own state\n");
  const test_support::RunResult missing = tool({.args = {"read", "missing.txt"}});
  EXPECT_EQ(missing.err, "Error 404: File not found: missing.txt\n");
  stop();
}

}  // namespace
}  // namespace host_test
