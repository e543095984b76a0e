#pragma once
// A temporary root with a home for dulma-host and a folder outside it, plus helpers to
// call the host and look at the files directly.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/host_process.hpp"
#include "tests/support/raw_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace host_test {

using test_support::http_request;
using test_support::RawAnswer;
using test_support::RawClient;
using test_support::send_raw;

struct Answer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
  rapidjson::Document json;  // the parsed body; not an object when it did not parse

  /// A string member, or "<absent>".
  std::string text(const char* name) const;
};

/// `text` as a JSON string literal (quotes included), non-ASCII left as UTF-8.
std::string json_string(const std::string& text);

/// Names and string values of a request body, in order.
using JsonMembers = std::vector<std::pair<std::string, std::string>>;
/// The members as one JSON object: {"path": "a.txt", "content": "..."}.
std::string json_object(const JsonMembers& members);

/// Every entry under the folders, by path: its type, mode and text (a symlink's target, a
/// file's size and a hash of its bytes).
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::vector<std::filesystem::path>& folders);

/// The paths that were added, removed or changed.
std::vector<std::string> differences(const Snapshot& before, const Snapshot& after);

/// A request the host must refuse.
struct Refusal {
  std::string what;     // names the row when it fails
  std::string request;  // the raw bytes sent
  int status;
  std::string error = "";        // the whole text of the `error` member, where the row names it
  std::string error_start = "";  // or how it begins
  std::string header = "";       // a header line the answer carries ("Allow: POST")
  std::string hidden = "";       // text the answer must not show (a secret, a real path)
};

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Where the temporary root is made.
  virtual std::filesystem::path temp_parent() const;

  void start(const std::vector<std::string>& args = {});
  /// Starts the host and makes one change (notes.txt, "one\n"), so that a backup and a
  /// changelog line exist for a refused request to disturb.
  void start_with_a_change(const std::vector<std::string>& args = {});
  /// Stops the host with SIGTERM and expects exit status 0.
  void stop();

  /// What a timed check allows above one of the host's deadlines: a second, and ten starts of
  /// the host more, so that it grows with what this machine needs now.
  std::chrono::milliseconds allowance() const {
    return std::chrono::milliseconds(1000 + static_cast<long>(10'000 * host->start_seconds()));
  }
  /// The header that carries the right token.
  std::pair<std::string, std::string> authorization() const {
    return {"Authorization", "Bearer " + host->token()};
  }
  /// GET /api/whoami with the right token, as raw bytes.
  std::string whoami_request() const {
    return http_request("GET", "/api/whoami", {authorization()}, "");
  }
  /// POST /api/files/`op` with the right token.
  Answer post(const std::string& op, const std::string& body,
              const std::string& user_agent = "dulma-api/0.1.0");
  /// Sends a raw request and parses the answer.
  Answer send(const std::string& request);
  /// POST /api/files/`op` with the right token and dulma-api's User-Agent, as raw bytes.
  std::string file_request(const std::string& op, const std::string& body) const {
    return http_request("POST", "/api/files/" + op,
                        {authorization(), {"User-Agent", "dulma-api/0.1.0"}}, body);
  }
  /// Sends each row's request and expects its status, a JSON answer with an `error` member
  /// (as the row says) and nothing changed: not the home, nor the host's state in it (backups,
  /// changelog), nor the folder outside.
  void expect_refused(const std::vector<Refusal>& rows);

  void put(const std::string& relative, const std::string& content);
  /// Ways out of the home: outside/secret.txt, and the symlinks home/link (to the
  /// outside folder), home/filelink (to the secret) and home/dangling (to a missing file).
  void make_ways_out();
  std::optional<std::string> contents(const std::filesystem::path& file) const;
  /// Moves the changelog out of the home, so that a test can put something else in its
  /// place; returns where it was.
  std::filesystem::path move_changelog_aside();
  /// Puts it back, in place of whatever the test put there.
  void put_changelog_back();
  /// Moves the changelog aside and puts a full FIFO in its place: the next change blocks
  /// writing its line, after its file has changed. Returns the FIFO's descriptor, open for
  /// reading and writing without blocking; reading from it lets that change go on.
  int block_changelog();
  std::optional<std::string> home_file(const std::string& relative) const {
    return contents(home / relative);
  }

  std::optional<test_support::TempDir> temp;  // made in SetUp, below temp_parent()
  std::filesystem::path root, home, outside;
  std::unique_ptr<HostProcess> host;
};

}  // namespace host_test
