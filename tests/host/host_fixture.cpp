/*
 * Gives each test a temporary root with a home for the host and a folder beside it, starts the
 * host on that home, and checks it through its HTTP answers and through the files on disk. SetUp
 * builds the folders but starts nothing, so a test calls start before post, send or stop. Requests
 * made by post pass through send, which parses the body. Refusals are checked by taking a snapshot
 * before and after each request and comparing the two.
 */
#include "tests/host/host_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace host_test {

std::string Answer::text(const char* name) const {
  if (!json.IsObject() || !json.HasMember(name) || !json[name].IsString()) return "<absent>";
  return std::string(json[name].GetString(), json[name].GetStringLength());
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_object(const JsonMembers& members) {
  std::string out = "{";
  for (const auto& [name, value] : members) {
    if (out.size() > 1) out += ", ";
    out += json_string(name) + ": " + json_string(value);
  }
  return out + "}";
}

Snapshot snapshot(const std::vector<fs::path>& folders) {
  Snapshot entries;
  std::vector<char> chunk(1 << 20);
  for (const fs::path& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      // lstat describes a symlink itself, so a link replaced by a copy of its target shows up as a
      // change.
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      std::string described = std::to_string(info.st_mode) + " ";
      if (S_ISLNK(info.st_mode)) {
        described += fs::read_symlink(entry.path()).native();
      } else if (S_ISREG(info.st_mode)) {
        // Size and a hash of the bytes: homes may hold files of hundreds of megabytes.
        std::ifstream in(entry.path(), std::ios::binary);
        std::size_t size = 0, hash = 0;
        // The last, short block makes read fail but leaves gcount above zero, so it is still
        // hashed. A 2.5 MiB file gives two full pieces and one half piece; the next read yields
        // zero and ends the loop.
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
               in.gcount() > 0) {
          const std::string_view piece(chunk.data(), static_cast<std::size_t>(in.gcount()));
          // Multiplying first makes the order of the pieces count. std::hash need only be stable
          // within one run, so compare snapshots from the same process only.
          hash = hash * 1099511628211u ^ std::hash<std::string_view>{}(piece);
          size += piece.size();
        }
        described += std::to_string(size) + " " + std::to_string(hash);
      }
      entries[entry.path().native()] = described;
    }
  }
  return entries;
}

std::vector<std::string> differences(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> paths;
  for (const auto& [path, described] : before) {
    const auto now = after.find(path);
    if (now == after.end() || now->second != described) paths.push_back(path);
  }
  // Only added paths are left to find here, so no path is listed twice.
  for (const auto& [path, described] : after)
    if (!before.count(path)) paths.push_back(path);
  return paths;
}

fs::path HostFixture::temp_parent() const { return fs::temp_directory_path(); }

void HostFixture::SetUp() {
  temp.emplace(temp_parent());
  root = temp->path();
  home = root / "home";
  outside = root / "outside";
  fs::create_directories(home);
  fs::create_directories(outside);
}

void HostFixture::TearDown() {
  // The host goes before the root that contains its home. After stop this reset does nothing.
  host.reset();
  temp.reset();
}

void HostFixture::start(const std::vector<std::string>& args) {
  // The error log lies in the root, beside both folders that expect_refused compares, so logging
  // never counts as a change.
  host = std::make_unique<HostProcess>(home, args, root / "stderr.txt");
}

void HostFixture::start_with_a_change(const std::vector<std::string>& args) {
  start(args);
  ASSERT_EQ(post("write", R"({"path": "notes.txt", "content": "one\n"})").status, 200);
}

void HostFixture::expect_refused(const std::vector<Refusal>& rows) {
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.what);
    // Taken afresh for each row, so one row's change is not blamed on the next.
    const Snapshot before = snapshot({home, outside});
    const Answer answer = send(row.request);
    const std::string shown = answer.body.substr(0, 200);
    EXPECT_EQ(answer.status, row.status) << shown;
    const std::string error = answer.text("error");
    EXPECT_NE(error, "<absent>") << shown;
    if (!row.error.empty()) {
      EXPECT_TRUE(error == row.error) << error.substr(0, 300) << "\nis not\n" << row.error;
    }
    // An empty error_start matches at position 0, so rows without one pass.
    EXPECT_EQ(error.rfind(row.error_start, 0), 0u) << error.substr(0, 300);
    EXPECT_NE(answer.head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    if (!row.hidden.empty()) {
      EXPECT_EQ(answer.body.find(row.hidden), std::string::npos) << shown;
    }
    // The line breaks on both sides demand the whole line: "Allow: POST" does not match "Allow:
    // POST, GET".
    if (!row.header.empty()) {
      EXPECT_NE(answer.head.find("\r\n" + row.header + "\r\n"), std::string::npos);
    }
    EXPECT_EQ(differences(before, snapshot({home, outside})), std::vector<std::string>{});
  }
}

void HostFixture::stop() {
  ASSERT_TRUE(host);
  EXPECT_EQ(host->stop(SIGTERM), 0);
  host.reset();
}

Answer HostFixture::send(const std::string& request) {
  const RawAnswer raw = send_raw(host->port(), request);
  Answer answer;
  answer.status = raw.status;
  answer.head = raw.head;
  answer.body = raw.body;
  answer.json.Parse(raw.body.c_str(), raw.body.size());
  return answer;
}

Answer HostFixture::post(const std::string& op, const std::string& body,
                         const std::string& user_agent) {
  std::vector<std::pair<std::string, std::string>> headers = {authorization(),
                                                              {"Content-Type", "application/json"}};
  if (!user_agent.empty()) headers.emplace_back("User-Agent", user_agent);
  return send(http_request("POST", "/api/files/" + op, headers, body));
}

void HostFixture::make_ways_out() {
  std::ofstream(outside / "secret.txt") << "secret\n";
  std::filesystem::create_directory_symlink(outside, home / "link");
  std::filesystem::create_symlink(outside / "secret.txt", home / "filelink");
  // The target is never created, so a write that follows this link appears as a new file outside.
  std::filesystem::create_symlink(outside / "new.txt", home / "dangling");
}

void HostFixture::put(const std::string& relative, const std::string& content) {
  const fs::path file = home / relative;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

std::optional<std::string> HostFixture::contents(const fs::path& file) const {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives nullopt, while an empty one gives an empty string.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path HostFixture::move_changelog_aside() {
  const fs::path changelog = home / ".dulma-host" / "changelog.jsonl";
  // Throws if no changelog exists yet, so the host must have logged a change first.
  fs::rename(changelog, root / "changelog.jsonl");
  return changelog;
}

void HostFixture::put_changelog_back() {
  const fs::path changelog = home / ".dulma-host" / "changelog.jsonl";
  fs::remove(changelog);
  fs::rename(root / "changelog.jsonl", changelog);
}

int HostFixture::block_changelog() {
  const fs::path log = move_changelog_aside();
  EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0);
  // Holding both ends lets the open succeed with no other reader. The non-blocking flag belongs to
  // this descriptor alone, so a writer that opens the FIFO itself can still block.
  const int fifo = ::open(log.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fifo, 0);
  const std::string block(4096, '\n');
  // Ends when a whole block no longer fits: a 64 KiB pipe takes 16 blocks and the next write
  // returns -1. The caller closes the descriptor.
  while (::write(fifo, block.data(), block.size()) > 0) {
  }
  return fifo;
}

}  // namespace host_test
