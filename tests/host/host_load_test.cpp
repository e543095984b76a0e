// dulma-host under load: twenty clients at once, mixed operations on files of their own and
// on a few shared ones. Afterwards every file holds what the acknowledged operations must
// have left, and the changelog has one line per acknowledged change and nothing else.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

constexpr int client_count = 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr int request_count = 3000;
#else
constexpr int request_count = 10000;
#endif
constexpr int own_file_count = 4;
constexpr int shared_file_count = 3;

/// How many changes the host acknowledged, by operation and file.
using ChangeCount = std::map<std::pair<std::string, std::string>, int>;

struct Channel {
  std::function<Answer(const std::string& op, const std::string& body)> post;
  std::function<Answer()> whoami;
};

std::string shared_name(int s) { return "shared/s" + std::to_string(s) + ".txt"; }

// Every client increments this by an edit from the value it last saw. Two edits acknowledged
// from the same value would mean one increment was lost.
const std::string counter_file = "shared/counter.txt";
std::string counter_text(long value) { return "count " + std::to_string(value) + ";"; }

std::string replace_once(std::string text, const std::string& old_text,
                         const std::string& new_text) {
  return text.replace(text.find(old_text), old_text.size(), new_text);
}

/// A file only its client touches: the client knows its text and its backup exactly.
struct OwnFile {
  std::string path;
  std::optional<std::string> text;  // nothing: the file does not exist
  bool has_backup = false;
  std::optional<std::string> before;  // what restore brings back; nothing: it removes the file
};

/// The latest text a client wrote to a shared file; it edits it at most once.
struct SharedWrite {
  std::string marker;
  std::string text;
  bool edited = false;
};

// One client's requests and the outcomes it can predict. On a shared file another client
// may change the text at any time, so an edit there either applies (200) or finds its text
// gone (409); each text it acknowledged and each text it read is kept for the final check,
// and so is each value it incremented the counter from.
class Client {
 public:
  Client(const Channel& channel, int id) : channel_(channel), id_(std::to_string(id)), random_(id) {
    for (int f = 0; f < own_file_count; ++f)
      own_.push_back({"c" + id_ + "/f" + std::to_string(f) + ".txt"});
  }

  void run(int requests) {
    for (int i = 0; i < requests; ++i) step();
  }

  const std::vector<OwnFile>& own_files() const { return own_; }
  std::vector<std::string> errors;
  ChangeCount changes;
  std::set<std::string> shared_written[shared_file_count];
  std::vector<std::string> shared_read[shared_file_count];
  std::vector<long> incremented_from;

 private:
  void step() {
    const int roll = pick(100);
    if (roll < 25) {
      write_own(own_[pick(own_file_count)]);
    } else if (roll < 45) {
      edit_own(own_[pick(own_file_count)]);
    } else if (roll < 65) {
      read_own(own_[pick(own_file_count)]);
    } else if (roll < 73) {
      restore_own(own_[pick(own_file_count)]);
    } else if (roll < 78) {
      search_own();
    } else if (roll < 82) {
      changelog();
    } else if (roll < 87) {
      whoami();
    } else if (roll < 94) {
      shared_step(pick(shared_file_count));
    } else {
      counter_step();
    }
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  /// POST /api/files/`op` with a body of string members.
  Answer call(const std::string& op, const JsonMembers& members) {
    return channel_.post(op, json_object(members));
  }

  std::string version() { return std::to_string(++versions_); }

  // Several lines of mixed text, now and then a large one, never with the words the
  // checks look for ("id ", "version ", "by c").
  std::string body() {
    static const std::vector<std::string> words = {
        "alpha",    "beta",        "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "tab\there",
        "quote\"d", "back\\slash", "{brace}",     "\xf0\x9f\x98\x80",         "x"};
    std::string text;
    for (int line = pick(12); line > 0; --line) {
      for (int word = 1 + pick(8); word > 0; --word) text += words[pick(words.size())] + " ";
      text += '\n';
    }
    if (pick(40) == 0) text += std::string(20000 + pick(20000), 'z') + "\n";
    return text;
  }

  bool expect(const Answer& answer, int status, const std::string& what) {
    if (answer.status == status) return true;
    errors.push_back(what + ": expected " + std::to_string(status) + ", got " +
                     std::to_string(answer.status) + " " + answer.body.substr(0, 200));
    return false;
  }

  void changed(OwnFile& file, std::string text, const char* op) {
    file.has_backup = true;
    file.before = std::move(file.text);
    file.text = std::move(text);
    ++changes[{op, file.path}];
  }

  void write_own(OwnFile& file) {
    const std::string text = "id " + file.path + "\nversion " + version() + "\n" + body();
    if (expect(call("write", {{"path", file.path}, {"content", text}}), 200, "write " + file.path))
      changed(file, text, "write");
  }

  void edit_own(OwnFile& file) {
    if (!file.text) {
      expect(call("edit", {{"path", file.path}, {"old", "id"}}), 404,
             "edit of missing " + file.path);
      return;
    }
    if (pick(5) == 0) {
      expect(call("edit", {{"path", file.path}, {"old", "no such text"}}), 409,
             "edit of absent text in " + file.path);
      return;
    }
    const std::size_t begin = file.text->find("version ");
    const std::string old_line = file.text->substr(begin, file.text->find('\n', begin) - begin);
    const std::string new_line = "version " + version();
    const Answer answer = call("edit", {{"path", file.path}, {"old", old_line}, {"new", new_line}});
    if (expect(answer, 200, "edit " + file.path))
      changed(file, replace_once(*file.text, old_line, new_line), "edit");
  }

  void read_own(const OwnFile& file) {
    const Answer answer = call("read", {{"path", file.path}});
    if (!expect(answer, file.text ? 200 : 404, "read " + file.path) || !file.text) return;
    if (answer.text("content") != *file.text)
      errors.push_back("read " + file.path + ": the text differs from the last one acknowledged");
  }

  void restore_own(OwnFile& file) {
    const Answer answer = call("restore", {{"path", file.path}});
    if (!expect(answer, file.has_backup ? 200 : 404, "restore " + file.path) || !file.has_backup)
      return;
    std::swap(file.text, file.before);  // what the restore replaced is the backup now
    ++changes[{"restore", file.path}];
  }

  void search_own() {
    const std::string folder = "c" + id_ + "/";
    const Answer answer = call("search", {{"pattern", "^id " + folder}, {"glob", folder + "*"}});
    if (!expect(answer, 200, "search " + folder)) return;
    std::vector<std::string> expected, found;
    for (const OwnFile& file : own_)
      if (file.text) expected.push_back(file.path + ":1: id " + file.path);
    if (answer.json.IsObject() && answer.json.HasMember("matches")) {
      for (const auto& match : answer.json["matches"].GetArray()) {
        found.push_back(std::string(match["file"].GetString()) + ":" +
                        std::to_string(match["line"].GetInt64()) + ": " +
                        match["text"].GetString());
      }
    }
    if (found != expected) errors.push_back("search " + folder + ": " + answer.body);
  }

  void changelog() {
    const Answer answer = channel_.post("changelog", R"({"limit": 5})");
    if (!expect(answer, 200, "changelog")) return;
    if (!answer.json.IsObject() || !answer.json.HasMember("entries") ||
        answer.json["entries"].GetArray().Size() > 5)
      errors.push_back("changelog: " + answer.body.substr(0, 200));
  }

  void whoami() {
    const Answer answer = channel_.whoami();
    if (expect(answer, 200, "whoami") && answer.text("terminal_id") == "<absent>")
      errors.push_back("whoami: " + answer.body);
  }

  void shared_step(int s) {
    const std::string path = shared_name(s);
    const int roll = pick(100);
    if (roll < 40) {
      const std::string marker = "by c" + id_ + " #" + version() + ";";
      const std::string text = "shared s" + std::to_string(s) + " " + marker + "\n" + body();
      if (!expect(call("write", {{"path", path}, {"content", text}}), 200, "write " + path)) return;
      shared_written[s].insert(text);
      latest_[s] = SharedWrite{marker, text};
      ++changes[{"write", path}];
    } else if (roll < 65) {
      if (!latest_[s] || latest_[s]->edited) {
        expect(call("edit", {{"path", path}, {"old", "never written"}}), 409,
               "edit of absent text in " + path);
        return;
      }
      SharedWrite& latest = *latest_[s];
      latest.edited = true;
      const std::string edited = latest.marker + " edited";
      const Answer answer = call("edit", {{"path", path}, {"old", latest.marker}, {"new", edited}});
      if (answer.status == 409) return;  // another client changed the file since
      if (!expect(answer, 200, "edit " + path)) return;
      shared_written[s].insert(replace_once(latest.text, latest.marker, edited));
      ++changes[{"edit", path}];
    } else if (roll < 90) {
      const Answer answer = call("read", {{"path", path}});
      if (expect(answer, 200, "read " + path)) shared_read[s].push_back(answer.text("content"));
    } else {
      if (expect(call("restore", {{"path", path}}), 200, "restore " + path))
        ++changes[{"restore", path}];
    }
  }

  void counter_step() {
    if (!counter_seen_) {
      const Answer answer = call("read", {{"path", counter_file}});
      if (!expect(answer, 200, "read " + counter_file)) return;
      const std::string text = answer.text("content");
      counter_seen_ = std::stol(text.substr(text.find(' ') + 1));
      return;
    }
    const long from = *counter_seen_;
    counter_seen_.reset();
    const Answer answer = call(
        "edit",
        {{"path", counter_file}, {"old", counter_text(from)}, {"new", counter_text(from + 1)}});
    if (answer.status == 409) return;  // another client incremented it first
    if (!expect(answer, 200, "edit " + counter_file)) return;
    incremented_from.push_back(from);
    counter_seen_ = from + 1;
    ++changes[{"edit", counter_file}];
  }

  const Channel& channel_;
  const std::string id_;
  std::mt19937 random_;
  std::vector<OwnFile> own_;
  std::optional<SharedWrite> latest_[shared_file_count];
  std::optional<long> counter_seen_;
  int versions_ = 0;
};

class HostLoad : public HostFixture {
 protected:
  // Every change is synced to disk several times over; a tmpfs makes that free, so the run
  // measures the host's concurrency rather than the disk.
  fs::path temp_parent() const override {
    if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    return HostFixture::temp_parent();
  }

  /// The changelog file's lines, counted by operation and file; every line must parse.
  ChangeCount changelog_lines(std::size_t& total) {
    ChangeCount counted;
    std::istringstream lines(home_file(".dulma-host/changelog.jsonl").value_or(""));
    total = 0;
    for (std::string line; std::getline(lines, line); ++total) {
      rapidjson::Document entry;
      entry.Parse(line.c_str(), line.size());
      if (!entry.IsObject() || !entry.HasMember("op") || !entry.HasMember("file") ||
          !entry.HasMember("source") || entry["source"] != "dulma-api") {
        ADD_FAILURE() << "changelog line " << total + 1 << ": " << line;
        continue;
      }
      ++counted[{entry["op"].GetString(), entry["file"].GetString()}];
    }
    return counted;
  }
};

TEST_F(HostLoad, ConcurrentClientsLoseNothingAndTheChangelogCountsEveryChange) {
  std::set<std::string> shared_texts[shared_file_count];
  ChangeCount expected_changes;
  for (int s = 0; s < shared_file_count; ++s) {
    const std::string seed = "shared s" + std::to_string(s) + " seed\n";
    put(shared_name(s), seed);
    shared_texts[s].insert(seed);
  }
  put(counter_file, counter_text(0));
  start();
  // One acknowledged write each, so every shared file has a backup and restore always works.
  for (int s = 0; s < shared_file_count; ++s) {
    const std::string text = "shared s" + std::to_string(s) + " start\n";
    ASSERT_EQ(post("write", json_object({{"path", shared_name(s)}, {"content", text}})).status,
              200);
    shared_texts[s].insert(text);
    ++expected_changes[{"write", shared_name(s)}];
  }

  const Channel channel{
      [this](const std::string& op, const std::string& body) { return post(op, body); },
      [this] { return send(whoami_request()); }};
  std::vector<std::unique_ptr<Client>> clients;
  for (int id = 0; id < client_count; ++id)
    clients.push_back(std::make_unique<Client>(channel, id));
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (auto& client : clients)
    threads.emplace_back([&client] { client->run(request_count / client_count); });
  for (std::thread& thread : threads) thread.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  std::printf("%d requests from %d clients in %.2f s\n", request_count, client_count, took.count());

  std::size_t error_count = 0;
  std::vector<long> incremented_from;
  for (const auto& client : clients) {
    error_count += client->errors.size();
    for (std::size_t i = 0; i < client->errors.size() && i < 5; ++i)
      ADD_FAILURE() << client->errors[i];
    for (const OwnFile& file : client->own_files())
      EXPECT_EQ(home_file(file.path), file.text) << file.path;
    for (const auto& [change, count] : client->changes) expected_changes[change] += count;
    incremented_from.insert(incremented_from.end(), client->incremented_from.begin(),
                            client->incremented_from.end());
    for (int s = 0; s < shared_file_count; ++s)
      shared_texts[s].insert(client->shared_written[s].begin(), client->shared_written[s].end());
  }
  EXPECT_EQ(error_count, 0u);

  for (int s = 0; s < shared_file_count; ++s) {
    const std::optional<std::string> final_text = home_file(shared_name(s));
    ASSERT_TRUE(final_text) << shared_name(s);
    EXPECT_TRUE(shared_texts[s].count(*final_text))
        << shared_name(s) << " holds a text never written";
    for (const auto& client : clients) {
      for (const std::string& read : client->shared_read[s])
        EXPECT_TRUE(shared_texts[s].count(read)) << shared_name(s) << " read as: " << read;
    }
  }

  std::sort(incremented_from.begin(), incremented_from.end());
  std::vector<long> each_value_once(incremented_from.size());
  std::iota(each_value_once.begin(), each_value_once.end(), 0);
  EXPECT_EQ(incremented_from, each_value_once);
  EXPECT_EQ(home_file(counter_file), counter_text(static_cast<long>(incremented_from.size())));

  std::size_t line_count = 0;
  EXPECT_EQ(changelog_lines(line_count), expected_changes);
  const Answer all = post("changelog", R"({"limit": 1000000})");
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.json["count"].GetUint64(), line_count);

  for (const auto& entry : fs::recursive_directory_iterator(home))
    EXPECT_EQ(entry.path().native().find("dulma-tmp"), std::string::npos) << entry.path();
  stop();
}

}  // namespace
}  // namespace host_test
