#pragma once
// Runs the real dulma-api binary as a child process in a fresh temporary directory
// with its own WHOAMI.md and HOME, and captures what it prints.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  /// Run this program instead of dulma-api (a path, or a name looked up in PATH), without
  /// the tool's prefix; it then gets its own path as argv[0].
  std::optional<std::string> program;
  /// Run this program in the tool's place, with the tool's prefix (a program built with it).
  std::optional<std::string> in_tool_place;
  std::string stdin_data;        // fed through a pipe, then closed
  bool stdin_from_file = false;  // feed stdin_data from a regular file instead of a pipe

  /// Contents of ./WHOAMI.md in the working directory; no file when unset.
  std::optional<std::string> whoami;
  /// Contents of $HOME/.dulma/dev_key; no file when unset.
  std::optional<std::string> dev_key;
  /// Further files to create, relative to the working directory (parents are created).
  std::map<std::string, std::string> files;

  /// Extra environment. The child otherwise gets only PATH, HOME (a fresh folder
  /// inside the temporary directory) and LANG=C.UTF-8; a HOME given here wins.
  std::map<std::string, std::string> env;
  /// Run the child under this prefix, e.g. {"unshare", "-n"}.
  std::vector<std::string> wrapper;
  /// Send standard output to this file (e.g. "/dev/full") instead of capturing it.
  /// A relative path is taken from the child's working directory.
  std::optional<std::string> stdout_path;
  /// Run the child on a terminal of its own (through script(1)): standard output and error
  /// both go to it, and `out` is what the terminal showed.
  bool on_terminal = false;
  /// Close the read end of the stdout pipe after this many bytes have arrived.
  std::optional<std::size_t> close_stdout_after;

  /// Texts that must appear in neither stdout nor stderr (tokens, keys).
  /// The WHOAMI.md token and the dev_key text above are added automatically.
  std::vector<std::string> secrets;

  std::chrono::seconds timeout{60};  // the child is killed after this and the test fails
};

struct RunResult {
  int status = -1;     // exit status, or -1 when the child died by a signal
  int signal = 0;      // the signal that ended it, or 0
  std::string out;     // standard output (empty when redirected)
  std::string err;     // standard error
  double seconds = 0;  // wall time of the child
};

/// Path of the dulma-api binary under test: $DULMA_API_UNDER_TEST, else the one this tree built.
std::string tool_path();

/// Words run before the tool (and after any wrapper): $DULMA_API_UNDER_TEST_PREFIX split at
/// spaces, e.g. "qemu-aarch64-static" for a tool built for another machine. Empty when unset.
std::vector<std::string> tool_prefix();

/// Whether the tool under test is a Windows program (run through wine).
bool tool_is_for_windows();

/// How the tool under test writes `path` in its messages: as it stands, or for a Windows
/// program run through wine, on drive Z: with backslashes.
std::string path_as_tool_shows(const std::filesystem::path& path);

/// Runs the tool; records a gtest failure (not an abort) if a secret leaked or the timeout hit.
RunResult run_tool(const RunOptions& options);

/// "DULMA_API_URL=<url>\nDULMA_API_TOKEN=<token>\n"
std::string whoami_text(const std::string& url, const std::string& token);

}  // namespace test_support
