/*
 * Runs a program in a throwaway directory with a small, known environment and checks that no
 * secret shows up in its output. run_tool lays out the files, builds the command line from
 * wrapper, prefix, program and arguments, and hands it to run_child. The outcome is copied into a
 * RunResult before check_secrets searches it. Failures are recorded with ADD_FAILURE, which does
 * not stop the test, so the caller gets a result even then. The settings that choose the tool are
 * read from the environment on each call.
 */
#include "tests/support/runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>

// Declared at global scope, as the C library defines it; inside test_support it would be a
// different variable.
extern char** environ;

#include "tests/support/child_process.hpp"
#include "tests/support/program_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace test_support {
namespace {

// Shorter texts turn up by chance in ordinary output.
constexpr std::size_t shortest_secret = 4;

std::string trim(const std::string& text) {
  const char* space = " \t\r\n\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Collects the value of every matching line, not just the first, so that each can be looked for in
// the output. Lines and values are trimmed, so "  DULMA_API_TOKEN= abc \r" gives "abc".
std::vector<std::string> tokens_in(const std::string& whoami) {
  const std::string key = "DULMA_API_TOKEN=";
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (start <= whoami.size()) {
    auto end = whoami.find('\n', start);
    std::string line =
        trim(whoami.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (line.starts_with(key)) tokens.push_back(trim(line.substr(key.size())));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return tokens;
}

std::vector<std::string> child_environment(const std::string& home,
                                           const std::map<std::string, std::string>& extra) {
  // A map, so a later setting replaces an earlier one of the same name. `extra` goes in last and
  // therefore wins over everything set here, PATH and HOME included.
  std::map<std::string, std::string> env;
  const char* path = std::getenv("PATH");
  env["PATH"] = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  env["HOME"] = home;
  env["LANG"] = "C.UTF-8";
  // Sanitizer builds of the tool read their settings from the environment, and so does
  // wine, which runs a Windows build (its prefix, its debug channels).
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env[name] = value;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view setting = *entry;
    std::size_t equals = setting.find('=');
    if (setting.starts_with("WINE") && equals != std::string_view::npos)
      env[std::string(setting.substr(0, equals))] = std::string(setting.substr(equals + 1));
  }
  for (const auto& [name, value] : extra) env[name] = value;

  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  return entries;
}

/// `words` as one line for sh -c, each quoted.
std::string shell_words(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += '\'';
    // Nothing can be escaped inside single quotes, so a quote in a word closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

// Searches both outputs for each secret as plain text. The messages name the kind of secret and
// never its text, which would otherwise land in the test log. Entries of options.secrets are
// numbered from 1 and, unlike the token and the key, are searched for untrimmed.
void check_secrets(const RunOptions& options, const RunResult& result) {
  std::vector<std::pair<std::string, std::string>> secrets;  // (what, text)
  if (options.whoami)
    for (const auto& token : tokens_in(*options.whoami)) secrets.emplace_back("token", token);
  if (options.dev_key) secrets.emplace_back("developer key", trim(*options.dev_key));
  for (std::size_t i = 0; i < options.secrets.size(); ++i)
    secrets.emplace_back("secret #" + std::to_string(i + 1), options.secrets[i]);

  for (const auto& [what, text] : secrets) {
    if (text.size() < shortest_secret) continue;
    if (result.out.find(text) != std::string::npos)
      ADD_FAILURE() << "the " << what << " appeared on standard output";
    if (result.err.find(text) != std::string::npos)
      ADD_FAILURE() << "the " << what << " appeared on standard error";
  }
}

}  // namespace

std::string tool_path() {
  const char* override_path = std::getenv("DULMA_API_UNDER_TEST");
  // A variable that is set but empty counts as unset.
  return override_path && *override_path ? override_path : DULMA_API_BINARY;
}

std::vector<std::string> tool_prefix() {
  const char* text = std::getenv("DULMA_API_UNDER_TEST_PREFIX");
  std::vector<std::string> words;
  std::istringstream prefix(text ? text : "");
  // Splits at any run of white space and knows no quoting, so a word cannot contain a space.
  for (std::string word; prefix >> word;) words.push_back(word);
  return words;
}

bool tool_is_for_windows() { return is_windows_program(tool_path()); }

std::string path_as_tool_shows(const std::filesystem::path& path) {
  if (!tool_is_for_windows()) return path.string();
  // For a Windows tool "/tmp/a" becomes "Z:\tmp\a".
  std::string shown = "Z:" + path.string();
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

std::string whoami_text(const std::string& url, const std::string& token) {
  return "DULMA_API_URL=" + url + "\nDULMA_API_TOKEN=" + token + "\n";
}

RunResult run_tool(const RunOptions& options) {
  // Feeding stdin to a child that has already exited must not end the test run.
  std::signal(SIGPIPE, SIG_IGN);

  // Removed when this function returns, so files the run leaves in its directories are gone by the
  // time the caller has the result.
  TempDir temp;
  auto work = temp.path() / "work";
  auto home = temp.path() / "home";
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(home);
  if (options.whoami) write_file(work / "WHOAMI.md", *options.whoami);
  if (options.dev_key) write_file(home / ".dulma" / "dev_key", *options.dev_key);
  // Written after WHOAMI.md, so an entry of that name replaces it.
  for (const auto& [name, content] : options.files) write_file(work / name, content);

  ChildCommand child;
  // The order is wrapper, prefix, program, arguments: the first word is what gets started, and
  // each part runs the one after it.
  std::vector<std::string> command = options.wrapper;
  if (options.program) {
    command.push_back(*options.program);
  } else {
    std::vector<std::string> prefix = tool_prefix();
    command.insert(command.end(), prefix.begin(), prefix.end());
    command.push_back(options.in_tool_place.value_or(tool_path()));
  }
  // Taken before argv[0] may be changed below, since this must stay the real path.
  child.program = command.front();
  // Started directly, the tool is called by its name, as from a shell.
  if (command.size() == 1 && !options.program) command.front() = "dulma-api";
  command.insert(command.end(), options.args.begin(), options.args.end());
  if (options.on_terminal) {
    // script passes the line to a shell, which finds the program by its first word, so the real
    // path goes back in place of the bare name. With -e, script ends with the status of the
    // command it ran.
    command.front() = child.program;
    command = {"script", "-q", "-e", "-c", shell_words(command), "/dev/null"};
    child.program = command.front();
  }
  child.argv = std::move(command);
  child.env = child_environment(home.string(), options.env);
  child.directory = work.string();
  if (options.stdin_from_file) {
    // Lies beside the working directory, not in it, so the tool does not find an extra file there.
    child.stdin_file = (temp.path() / "stdin").string();
    write_file(*child.stdin_file, options.stdin_data);
  } else {
    child.stdin_data = options.stdin_data;
  }
  child.stdout_path = options.stdout_path;
  child.close_stdout_after = options.close_stdout_after;
  child.timeout = options.timeout;

  // Under wine the test launcher writes down that it ran and how the program ended. A run that
  // ended without a word of it was lost inside wine before anything of the test ran (wine now
  // and then fails to start a program when the machine is busy), and runs again.
  const bool through_launcher = !options.program && tool_is_for_windows() && !tool_prefix().empty();
  const std::filesystem::path record = temp.path() / "launch-record";
  if (through_launcher) child.env.push_back("DULMA_TEST_LAUNCH_RECORD=" + record.string());
  ChildOutcome outcome;
  for (int attempt = 1;; ++attempt) {
    // A record left by an earlier attempt would make this one look as if it had started.
    std::filesystem::remove(record);
    outcome = run_child(child);
    // A program that could not be started or ran into the timeout is not tried again.
    if (!through_launcher || !outcome.started || outcome.timed_out) break;
    std::ifstream record_file(record);
    const std::string launch(std::istreambuf_iterator<char>(record_file), {});
    if (outcome.status != 0 && outcome.err.empty())
      std::cerr << "test launcher's record of a failed run without a message: \"" << launch
                << "\"\n";
    // Any record means the launcher ran, so its result stands, even a failure. Without one there
    // are at most three attempts, and the outcome of the last is reported, its time included.
    if (!launch.empty() || attempt == 3) break;
    std::cerr << "wine never started the test launcher (status " << outcome.status
              << "); running it again\n";
  }
  RunResult result;
  result.status = outcome.status;
  result.signal = outcome.signal;
  result.out = std::move(outcome.out);
  result.err = std::move(outcome.err);
  result.seconds = outcome.seconds;

  if (!outcome.started)
    ADD_FAILURE() << "could not start " << child.program << ": " << outcome.start_error;
  else if (outcome.timed_out)
    ADD_FAILURE() << child.program << " timed out after " << options.timeout.count()
                  << " s and was killed";
  // Runs after a timeout as well, since the output captured until then may already hold a secret.
  check_secrets(options, result);
  return result;
}

}  // namespace test_support
