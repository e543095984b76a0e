#include "tests/support/runner.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.hpp"

namespace test_support {
namespace {

// Sets an environment variable of the test process for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    // Copied at once, because the pointer from getenv may not survive the setenv below.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  // Empty when the variable was not set, so the destructor removes it; a variable set to an empty
  // value gets that value back.
  std::optional<std::string> old_;
};

// A stand-in program run in place of the tool.
RunOptions stand_in(const std::string& program, std::vector<std::string> args = {}) {
  RunOptions options;
  options.program = program;
  options.args = std::move(args);
  return options;
}

RunOptions shell(const std::string& script) { return stand_in("/bin/sh", {"-c", script}); }

// Newlines are dropped, and a last line without one still counts: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

TEST(Runner, ChildRunsInAFreshDirectoryWithItsFiles) {
  auto options =
      shell("pwd; cat WHOAMI.md sub/dir/note.txt \"$HOME/.dulma/dev_key\"; echo \"$HOME\"");
  options.whoami = "DULMA_API_URL=http://127.0.0.1:9\n";
  options.dev_key = "key";
  options.files = {{"sub/dir/note.txt", "note\n"}};
  auto result = run_tool(options);
  EXPECT_EQ(result.status, 0) << result.err;
  auto out = lines(result.out);
  // Four lines, not five: the key file has no final newline, so the key and the home directory
  // printed after it share the last line.
  ASSERT_EQ(out.size(), 4u) << result.out;
  std::filesystem::path work = out[0];
  EXPECT_EQ(work.filename(), "work");
  EXPECT_EQ(out[1], "DULMA_API_URL=http://127.0.0.1:9");
  EXPECT_EQ(out[2], "note");
  EXPECT_EQ(out[3], "key" + (work.parent_path() / "home").string());
  // The parent of the working directory must be gone once run_tool() has returned.
  EXPECT_FALSE(std::filesystem::exists(work.parent_path()));
}

TEST(Runner, ChildGetsOnlyAMinimalEnvironmentPlusItsOwn) {
  ScopedEnv stray("SSL_CERT_FILE", "/nowhere.pem");
  // Sanitizer options are the exception: they must reach the child, while SSL_CERT_FILE above must
  // not.
  ScopedEnv sanitizer("UBSAN_OPTIONS", "print_stacktrace=1");
  auto options = stand_in("/usr/bin/env");
  options.env = {{"EXTRA", "x y"}, {"HOME", "/elsewhere"}};
  auto result = run_tool(options);
  std::vector<std::string> expected = {"EXTRA=x y", "HOME=/elsewhere", "LANG=C.UTF-8",
                                       std::string("PATH=") + std::getenv("PATH"),
                                       "UBSAN_OPTIONS=print_stacktrace=1"};
  // These are expected only if the test process has them itself, as in a sanitizer build.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) expected.push_back(std::string(name) + "=" + value);
  std::sort(expected.begin(), expected.end());
  auto got = lines(result.out);
  std::sort(got.begin(), got.end());
  // Comparing the whole sorted list also catches variables that should not be there, which looking
  // up single names would miss.
  EXPECT_EQ(got, expected);
}

TEST(Runner, StartsTheToolAsDulmaApiOrThroughAWrapper) {
  ScopedEnv tool("DULMA_API_UNDER_TEST", "/bin/cat");
  ScopedEnv no_prefix("DULMA_API_UNDER_TEST_PREFIX", "");
  EXPECT_EQ(tool_path(), "/bin/cat");
  using namespace std::string_literals;
  RunOptions options;
  // cat prints its own command line, with a NUL after each argument, which shows the name it was
  // started under. Run directly, that is "dulma-api"; through a wrapper, env starts it by path, so
  // it is "/bin/cat". The s suffix keeps the NULs in the expected strings.
  options.args = {"/proc/self/cmdline"};
  auto direct = run_tool(options);
  EXPECT_EQ(direct.out, "dulma-api\0/proc/self/cmdline\0"s);
  options.wrapper = {"env", "WRAPPED=1"};
  auto wrapped = run_tool(options);
  EXPECT_EQ(wrapped.out, "/bin/cat\0/proc/self/cmdline\0"s);
}

TEST(Runner, RunsTheToolAloneBehindTheGivenPrefix) {
  ScopedEnv tool("DULMA_API_UNDER_TEST", "/usr/bin/env");
  // The extra blanks must not turn into empty arguments, or env would try to run a program with an
  // empty name.
  ScopedEnv prefix("DULMA_API_UNDER_TEST_PREFIX", " env  PREFIXED=1 ");
  RunOptions options;
  // The wrapper comes first, so it cannot unset what the prefix sets.
  options.wrapper = {"env", "-u", "PREFIXED", "WRAPPED=1"};
  auto got = lines(run_tool(options).out);
  EXPECT_NE(std::find(got.begin(), got.end(), "PREFIXED=1"), got.end())
      << testing::PrintToString(got);
  EXPECT_NE(std::find(got.begin(), got.end(), "WRAPPED=1"), got.end())
      << testing::PrintToString(got);
  // Another program run in the tool's place is no build of it.
  got = lines(run_tool(stand_in("/usr/bin/env")).out);
  EXPECT_EQ(std::find(got.begin(), got.end(), "PREFIXED=1"), got.end())
      << testing::PrintToString(got);
}

TEST(Runner, LargeStandardInputReachesTheChildWhole) {
  // 50 MiB is far more than a pipe holds, so the runner has to write input and read output at the
  // same time; otherwise it and cat would block each other. The pattern repeats every 23 bytes, so
  // losing a 4096-byte block shifts what follows by two letters and shows up.
  std::string input(50 << 20, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 23);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "pipe");
    // The script first tests whether its standard input is a regular file or a pipe, so the wrong
    // kind fails with a nonzero status.
    auto options =
        shell(from_file ? "test -f /dev/stdin && exec cat" : "test -p /dev/stdin && exec cat");
    options.stdin_data = input;
    options.stdin_from_file = from_file;
    auto result = run_tool(options);
    EXPECT_EQ(result.status, 0);
    // EXPECT_TRUE, since EXPECT_EQ would print both 50 MiB strings on a mismatch.
    EXPECT_TRUE(result.out == input) << result.out.size() << " bytes of " << input.size();
  }
  // /bin/true exits without reading, so the runner's write meets a closed pipe. That must not
  // spoil the run.
  auto ignoring_input = stand_in("/bin/true");
  ignoring_input.stdin_data = input;
  auto ignoring = run_tool(ignoring_input);
  EXPECT_EQ(ignoring.status, 0);
}

TEST(Runner, StandardOutputCanGoToAFile) {
  TempDir dir;
  auto file = dir.path() / "out.txt";
  auto options = stand_in("cat");
  options.stdin_data = "text";
  options.stdout_path = file.string();
  auto to_file = run_tool(options);
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "");
  std::ifstream stream(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), "text");

  // Writes to /dev/full fail with "no space left", so cat reports the error and exits with 1.
  options.stdout_path = "/dev/full";
  auto full = run_tool(options);
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("No space left"), std::string::npos) << full.err;
}

TEST(Runner, ClosingStandardOutputEarlyReachesTheChildAsABrokenPipe) {
  // yes writes without end, so only the closed pipe can stop it. Ending by SIGPIPE also shows that
  // the child does not inherit an ignored SIGPIPE, which would have led to a write error and an
  // exit status.
  auto options = stand_in("yes");
  options.close_stdout_after = 1;
  auto result = run_tool(options);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.signal, SIGPIPE);
  // Only the start is compared, because how much arrives before the close is not fixed.
  EXPECT_EQ(result.out.substr(0, 2), "y\n");
}

TEST(Runner, ReportsExitStatusOrSignal) {
  auto exited = run_tool(shell("echo oops >&2; exit 3"));
  EXPECT_EQ(exited.status, 3);
  EXPECT_EQ(exited.signal, 0);
  EXPECT_EQ(exited.err, "oops\n");
  // $$ is the shell's own process id, so it kills itself. A death by signal is reported as status
  // -1 plus the signal number.
  auto killed = run_tool(shell("kill -TERM $$"));
  EXPECT_EQ(killed.status, -1);
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST(Runner, KillsAChildThatOutlivesItsTimeout) {
  auto options = stand_in("sleep", {"30"});
  options.timeout = std::chrono::seconds(1);
  RunResult result;
  // Passes only if the run records exactly one non-fatal failure containing this text; the failure
  // does not count against this test.
  EXPECT_NONFATAL_FAILURE(result = run_tool(options), "timed out after 1 s");
  EXPECT_EQ(result.signal, SIGKILL);
  // The child would sleep for 30 seconds, so a shorter run proves that it was killed.
  EXPECT_LT(result.seconds, 30) << "waited for the child's end";
}

TEST(Runner, LeakedSecretsFailTheTestWithoutShowingThem) {
  struct Case {
    std::string name;
    std::string script;
    std::string expected_failure;  // empty: none
  };
  const Case cases[] = {
      {"token", "echo tok-SECRET-1", "the token appeared on standard output"},
      {"developer key", "echo key-SECRET-2 >&2", "the developer key appeared on standard error"},
      {"given secret", "echo extra-SECRET-3", "the secret #2 appeared on standard output"},
      {"short secret", "echo abc", ""},
      {"nothing leaked", "echo fine; echo DULMA_API_TOKEN >&2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = shell(c.script);
    // The blanks around the values here and in the key are deliberate: the scripts print the bare
    // secrets, which must still be recognised.
    options.whoami = " DULMA_API_URL=http://127.0.0.1:9\n  DULMA_API_TOKEN=tok-SECRET-1 \n";
    options.dev_key = "  key-SECRET-2\n";
    // "abc" is the first secret and too short to be searched for, so the fourth case expects no
    // failure. The longer one is second, hence "secret #2" in the expected message.
    options.secrets = {"abc", "extra-SECRET-3"};
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      // The enclosing block removes the reporter before the checks below; otherwise their own
      // failures would land in the array unseen.
      run_tool(options);
    }
    if (c.expected_failure.empty()) {
      EXPECT_EQ(failures.size(), 0);
      continue;
    }
    // ASSERT, because reading result 0 from an empty array would abort the test program.
    ASSERT_EQ(failures.size(), 1);
    std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find(c.expected_failure), std::string::npos) << message;
    // The failure message must name the kind of secret without repeating its value.
    EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace test_support
