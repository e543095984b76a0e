// Refused requests change nothing: not the home, not the files outside it, not the backups
// and not the changelog.

#include <filesystem>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace host_test {
namespace {

// Extends the fixture with targets the table needs: a folder to misuse as a file, and twice.txt,
// where "aa" occurs twice and an edit is therefore ambiguous.
class HostBadInput : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    make_ways_out();
    fs::create_directories(home / "folder");
    put("twice.txt", "aa aa\n");
  }

  // The body is sent as given, unchecked, so a row can hold broken JSON or a NUL byte and still
  // carry valid credentials; a 400 then comes from the body alone.
  std::string file_request(const std::string& op, const std::string& body) const {
    return http_request("POST", "/api/files/" + op,
                        {authorization(), {"User-Agent", "dulma-api/0.1.0"}}, body);
  }
};

TEST_F(HostBadInput, RefusedRequestsGetTheirStatusAndChangeNothing) {
  // Low enough for a 5000-byte body to be refused, and above the other rows' bodies, which must
  // fail for their own reasons.
  start({"--max-body", "4096"});
  // A change beforehand, so the changelog and a backup exist to be disturbed.
  ASSERT_EQ(post("write", R"({"path": "notes.txt", "content": "one\n"})").status, 200);
  // json_string supplies the quotes, which is why the rows splice these values in without any.
  const std::string outside_new = json_string((outside / "new.txt").native());
  const std::string outside_secret = json_string((outside / "secret.txt").native());
  // Each start makes a new token, so the table can be built only once the host runs.
  const std::string token = "Bearer " + host->token();

  struct Case {
    std::string what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"bad JSON", file_request("write", R"({"path": "notes.txt", "content": "two")"), 400},
      {"not an object", file_request("edit", R"(["notes.txt", "one", "two"])"), 400},
      {"a raw NUL in the body",
       file_request("write", R"({"path": "notes.txt", "content": "two"})" + "\0"s), 400},
      {"a body over the limit",
       file_request("write",
                    R"({"path": "big.txt", "content": ")" + std::string(5000, 'a') + "\"}"),
       413},
      {"a chunked body over the limit",
       "POST /api/files/write HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + token +
           "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
           "1388\r\n{\"path\": \"big.txt\", \"content\": \"" + std::string(4966, 'a') +
           "\"}\r\n0\r\n\r\n",
       413},
      {"no token",
       http_request("POST", "/api/files/write", {}, R"({"path": "notes.txt", "content": "two"})"),
       401},
      {"missing content", file_request("write", R"({"path": "notes.txt"})"), 400},
      {"missing path", file_request("write", R"({"content": "two"})"), 400},
      {"missing old", file_request("edit", R"({"path": "notes.txt", "new": "two"})"), 400},
      {"restore without path", file_request("restore", R"({"file": "notes.txt"})"), 400},
      {"content not a string", file_request("write", R"({"path": "notes.txt", "content": 2})"),
       400},
      {"path not a string", file_request("restore", R"({"path": ["notes.txt"]})"), 400},
      {"replace_all not a bool",
       file_request("edit", R"({"path": "twice.txt", "old": "aa", "new": "b", "replace_all": 1})"),
       400},
      {"_key not a string",
       file_request("write", R"({"path": "notes.txt", "content": "two", "_key": true})"), 400},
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
      {"the host's state",
       file_request("write", R"({"path": ".dulma-host/changelog.jsonl", "content": "x"})"), 403},
      {"NUL in a path", file_request("write", R"({"path": "notes.txt\u0000.png", "content": "x"})"),
       400},
      {"NUL in a folder name",
       file_request("write", R"({"path": "new\u0000/x.txt", "content": "x"})"), 400},
      {"a name too long",
       file_request("write", R"({"path": ")" + std::string(300, 'n') + R"(", "content": "x"})"),
       400},
      {"a folder", file_request("write", R"({"path": "folder", "content": "x"})"), 400},
      {"through a file", file_request("write", R"({"path": "notes.txt/x", "content": "x"})"), 400},
      {"edit of a missing file", file_request("edit", R"({"path": "new/x.txt", "old": "a"})"), 404},
      {"edit of absent text",
       file_request("edit", R"({"path": "notes.txt", "old": "two", "new": "x"})"), 409},
      {"edit of text found twice",
       file_request("edit", R"({"path": "twice.txt", "old": "aa", "new": "b"})"), 409},
      {"restore without a backup", file_request("restore", R"({"path": "twice.txt"})"), 404},
      {"an unknown operation", file_request("delete", R"({"path": "notes.txt"})"), 404},
  };

  for (const Case& row : cases) {
    // Taken afresh for each row, so a change is blamed on the request that made it; outside is
    // included to catch writes that escape the home.
    const Snapshot before = snapshot({home, outside});
    const Answer answer = send(row.request);
    EXPECT_EQ(answer.status, row.status) << row.what << ": " << answer.body.substr(0, 200);
    // Only the presence of an error text is asked for, not its wording.
    EXPECT_NE(answer.text("error"), "<absent>") << row.what << ": " << answer.body.substr(0, 200);
    EXPECT_EQ(differences(before, snapshot({home, outside})), std::vector<std::string>{})
        << row.what;
  }
  // Only the write made before the table may be on record; a refused request that was logged would
  // raise the count.
  EXPECT_EQ(post("changelog", "{}").json["count"].GetInt(), 1);
  EXPECT_EQ(home_file("notes.txt"), "one\n");
  stop();
}

}  // namespace
}  // namespace host_test
