#include <csignal>
#include <exception>
#include <new>
#include <string>

#include "app/credentials.hpp"
#include "app/help.hpp"
#include "commands/command_table.hpp"
#include "support/crash_guard.hpp"
#include "support/fail.hpp"
#include "support/output.hpp"

namespace {

void run(int argc, char** argv) {
  if (argc < 2 || is_help_word(argv[1])) {
    print(help_text());
    return;
  }
  std::string_view word = argv[1];
  ArgList args(argv + 2, argv + argc);
  // Credentials come first: every command word, a wrong one too, needs a WHOAMI.md.
  Credentials credentials = load_credentials();
  const Command* command = find_command(word);
  if (command == nullptr) fail("Unknown command: " + std::string(word) + "\n" + command_list());
  command->handler(args, credentials.base_url, credentials.token);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe or a file-size limit must show up as a failed write (status 1), not kill
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  install_crash_guard();
  try {
    run(argc, argv);
    flush_output();
  } catch (const std::bad_alloc&) {
    fail("Error: out of memory");
  } catch (const std::exception& error) {
    fail(std::string("Error: ") + error.what());
  } catch (...) {
    fail("Error: unexpected failure");
  }
  return 0;
}
