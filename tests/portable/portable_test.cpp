// The release tool is one static file: it must work in a root that holds nothing else (no
// C library, no /etc), and must never load a name-service module, which would crash it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "tests/host/host_process.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/program_file.hpp"
#include "tests/support/run_timing.hpp"
#include "tests/support/runner.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"
#include "tests/support/tls_material.hpp"

namespace fs = std::filesystem;

namespace {

using test_support::RunOptions;
using test_support::RunResult;

/// Where a program named in PATH (or given by a path) is; empty when nowhere.
fs::path program_file(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

/// Why these tests cannot run here, or nothing when they can.
std::string reason_to_skip() {
  if (test_support::is_windows_program(test_support::tool_path()))
    return "a root of its own, /etc/passwd and name-service modules are Linux's, not Windows'";
  if (test_support::has_interpreter(test_support::tool_path()))
    return "the tool under test is not static";
  std::vector<std::string> prefix = test_support::tool_prefix();
  if (!prefix.empty()) {
    fs::path emulator = program_file(prefix.front());
    if (emulator.empty()) return "cannot find " + prefix.front();
    if (test_support::has_interpreter(emulator))
      return prefix.front() + " is not static, so it cannot run in an empty root";
  }
  if (::geteuid() != 0) return "changing the root directory needs root";
  if (std::system("unshare --root=/ true >/dev/null 2>&1") != 0) return "unshare --root fails";
  return {};
}

constexpr fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;

/// Opens the folders above `entry` that are not yet open to anyone, up to the first that is
/// (the root): whatever the umask, a run as another user must find its way in.
void open_folders_above(const fs::path& entry) {
  for (fs::path folder = entry.parent_path();
       (fs::status(folder).permissions() & fs::perms::others_exec) == fs::perms::none;
       folder = folder.parent_path()) {
    fs::permissions(folder, open_to_all);
  }
}

/// Copies `file`, followed through links, to `target`, readable and runnable by anyone.
void copy_to(const fs::path& file, const fs::path& target) {
  fs::create_directories(target.parent_path());
  fs::copy_file(fs::canonical(file), target, fs::copy_options::overwrite_existing);
  fs::permissions(target, open_to_all);
  open_folders_above(target);
}

void write(const fs::path& file, const std::string& text) {
  test_support::write_file(file, text);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  open_folders_above(file);
}

/// A root folder that holds the tool as /dulma-api, an empty working folder /work and, for a
/// tool of another machine, its emulator (a static one) beside the tool.
class EmptyRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string reason = reason_to_skip(); !reason.empty()) GTEST_SKIP() << reason;
    root_ = temp_.path() / "root";
    work_ = root_ / "work";
    fs::create_directories(work_);
    fs::permissions(root_, open_to_all);
    fs::permissions(work_, fs::status(root_).permissions());
    copy_to(test_support::tool_path(), root_ / "dulma-api");
    emulator_ = test_support::tool_prefix();
    if (!emulator_.empty()) {
      fs::path emulator = program_file(emulator_.front());
      emulator_.front() = "/" + emulator.filename().string();
      copy_to(emulator, root_ / emulator.filename());
    }
  }

  /// Runs /dulma-api inside the root, in /work, as `user` (0: as root), after the words of
  /// `outside` (which run outside the root).
  RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                int user = 0, std::vector<std::string> outside = {}) {
    RunOptions options;
    options.program = "/dulma-api";
    options.wrapper = std::move(outside);
    options.wrapper.insert(options.wrapper.end(),
                           {"unshare", "--root=" + root_.string(), "--wd=/work"});
    if (user != 0) {
      options.wrapper.insert(options.wrapper.end(),
                             {"--setuid", std::to_string(user), "--setgid", std::to_string(user)});
    }
    options.wrapper.insert(options.wrapper.end(), emulator_.begin(), emulator_.end());
    options.args = std::move(args);
    options.env = std::move(env);
    options.secrets = secrets_;
    return test_support::run_tool(options);
  }

  /// What the root holds, the emulator left out.
  std::set<std::string> root_entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.insert(entry.path().filename());
    if (!emulator_.empty()) names.erase(fs::path(emulator_.front()).filename());
    return names;
  }

  test_support::TempDir temp_;
  fs::path root_, work_;
  std::vector<std::string> emulator_;  // the tool's prefix, its program as found in the root
  std::vector<std::string> secrets_;
};

TEST_F(EmptyRoot, EveryKindOfCommandWorksAgainstDulmaHost) {
  host_test::HostProcess host(work_, {}, temp_.path() / "host.err");
  secrets_ = {host.token()};
  struct Step {
    std::vector<std::string> args;
    std::string out;
  };
  const Step steps[] = {
      {{"write", "notes.txt", "one\ntwo\n"}, ""},
      {{"read", "notes.txt"}, "one\ntwo\n"},
      {{"edit", "notes.txt", "--old", "two", "--new", "three"}, ""},
      {{"read", "notes.txt"}, "one\nthree\n"},
      {{"search", "thr"}, "notes.txt:2: three\n"},
      {{"log", "--limit", "1"}, ""},
      {{"status"}, ""},
  };
  for (const Step& step : steps) {
    RunResult result = run(step.args);
    EXPECT_EQ(result.status, 0) << step.args[0] << ": " << result.err;
    EXPECT_EQ(result.err, "") << step.args[0];
    if (!step.out.empty()) {
      EXPECT_EQ(result.out, step.out) << step.args[0];
    }
  }
  EXPECT_EQ(run({"status"}).out.rfind("Connected to DULMA\n", 0), 0u);
  // Nothing was needed, nor made, beside the tool and its working folder.
  EXPECT_EQ(root_entries(), (std::set<std::string>{"dulma-api", "work"}));
}

TEST_F(EmptyRoot, LocalhostNamesNeedNoHostsFile) {
  host_test::HostProcess host(work_, {}, temp_.path() / "host.err");
  secrets_ = {host.token()};
  for (std::string name : {"localhost", "LocalHost.", "dulma.localhost"}) {
    write(work_ / "WHOAMI.md",
          test_support::whoami_text("http://" + name + ":" + std::to_string(host.port()),
                                    host.token()));
    RunResult result = run({"status"});
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_EQ(result.out.rfind("Connected to DULMA\n", 0), 0u) << name;
  }
}

TEST_F(EmptyRoot, HttpsTrustsTheAuthorityOfSslCertFile) {
  test_support::TlsMaterial tls = test_support::make_tls_material(temp_.path() / "tls");
  test_support::ServerOptions server_options;
  server_options.tls = tls.server();
  test_support::TestServer server(server_options);
  server.reply(test_support::json_reply(R"({"content": "over TLS"})"));
  copy_to(tls.ca_certificate, root_ / fs::path(tls.ca_certificate).relative_path());
  write(
      work_ / "WHOAMI.md",
      test_support::whoami_text("https://localhost:" + std::to_string(server.port()), "tls-token"));

  RunResult trusted = run({"read", "x"}, {{"SSL_CERT_FILE", tls.ca_certificate}});
  EXPECT_EQ(trusted.out, "over TLS");
  EXPECT_EQ(trusted.status, 0) << trusted.err;

  // No store at all in the root: refused, not crashed, and nothing sent.
  RunResult untrusted = run({"read", "x"});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_NE(untrusted.err.find("certificate verification failed"), std::string::npos)
      << untrusted.err;
  EXPECT_EQ(server.requests().size(), 1u);
}

/// The library files that `module` loads, as the machine's loader lists them.
std::vector<fs::path> libraries_of(const fs::path& module) {
  std::vector<fs::path> found{module};
  std::string command = "ldd '" + module.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> listing(::popen(command.c_str(), "r"), ::pclose);
  char line[512];
  while (listing && std::fgets(line, sizeof line, listing.get())) {
    std::string text = line;
    auto slash = text.find('/');
    if (slash == std::string::npos) continue;
    auto end = text.find_first_of(" \n", slash);
    found.emplace_back(text.substr(slash, end - slash));
  }
  return found;
}

TEST_F(EmptyRoot, AUserWithoutHomeNeverMakesItLoadANameServiceModule) {
  // glibc would load this module for a user missing from /etc/passwd; in a static
  // process that ends in a crash. Without a home there is no developer key.
  if (!emulator_.empty())
    GTEST_SKIP() << "the emulated tool's C library would never load this machine's module, "
                    "so the test would prove nothing";
  fs::path module;
  for (const char* place :
       {"/lib/x86_64-linux-gnu", "/lib/aarch64-linux-gnu", "/usr/lib64", "/lib"}) {
    if (fs::exists(fs::path(place) / "libnss_systemd.so.2"))
      module = fs::path(place) / "libnss_systemd.so.2";
  }
  if (module.empty())
    GTEST_SKIP() << "no libnss_systemd.so.2 on this machine to tempt the tool with";
  for (const fs::path& library : libraries_of(module)) {
    copy_to(library, root_ / module.parent_path().relative_path() / library.filename());
  }
  write(root_ / "etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
  write(root_ / "etc/nsswitch.conf", "passwd: files systemd\ngroup: files systemd\n");

  test_support::TestServer server;
  server.reply(test_support::json_reply(R"({"content": "fine"})"));
  write(work_ / "WHOAMI.md", test_support::whoami_text(server.base_url(), "nss-token"));
  RunResult result = run({"read", "x"}, {{"HOME", ""}}, 4242);
  EXPECT_EQ(result.out, "fine");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, R"({"path": "x"})");
}

TEST_F(EmptyRoot, AUserEntryLongerThanTheFirstBufferStillGivesTheHome) {
  // HOME unset: the home comes from the user database, whose entry here needs more room
  // than the C library is first given.
  write(root_ / "etc/passwd", "root:x:0:0:root:/root:/bin/sh\nlong:x:4242:4242:" +
                                  std::string(20000, 'g') + ":/home/long:/bin/sh\n");
  write(root_ / "home/long/.dulma/dev_key", "long-entry-key\n");
  test_support::TestServer server;
  server.reply(test_support::json_reply(R"({"content": "fine"})"));
  write(work_ / "WHOAMI.md", test_support::whoami_text(server.base_url(), "passwd-token"));
  secrets_ = {"long-entry-key"};
  RunResult result = run({"read", "x"}, {{"HOME", ""}}, 4242);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, R"({"path": "x", "_key": "long-entry-key"})");
}

TEST_F(EmptyRoot, TheNameLookUpAndTheConnectionShareOneTimeOut) {
  if (std::string reason = test_support::private_network_unavailable(); !reason.empty())
    GTEST_SKIP() << reason;
  // The name server answers late, and the address it gives never takes the connection:
  // what the look-up took is not given to the connection again.
  write(root_ / "etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
  struct Case {
    std::vector<std::string> args;
    std::chrono::milliseconds answer_delay;
    std::string err_start;
    double limit;
  } cases[] = {
      {{"read", "x"},
       std::chrono::milliseconds(7000),
       "Connection error: timed out after 10 s",
       10},
      {{"status"}, std::chrono::milliseconds(3500), "Not connected: timed out after 5 s", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    test_support::PrivateNetwork network(c.answer_delay);
    std::string authority = "slow.dulma.test:" + std::to_string(network.silent_port());
    write(work_ / "WHOAMI.md", test_support::whoami_text("http://" + authority, "slow-token"));
    RunResult result = run(c.args, {}, 0, network.wrapper());
    EXPECT_EQ(result.err.rfind(c.err_start + " connecting to " + authority + "\n", 0), 0u)
        << result.err;
    EXPECT_EQ(result.status, 1);
    test_support::expect_ended_at_deadline(result, c.limit, test_support::measure_start_cost([&] {
                                             return run({"help"}, {}, 0, network.wrapper());
                                           }));
  }
}

}  // namespace
