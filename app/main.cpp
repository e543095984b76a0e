/*
 * Runs one command from start to finish: process setup, then the arguments, then either the help
 * text or credentials, lookup and handler. Failures that arrive as exceptions end in a fail()
 * message.
 */
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/help.hpp"
#include "app/whoami_file.hpp"
#include "commands/command_table.hpp"
#include "support/crash_guard.hpp"
#include "support/fail.hpp"
#include "support/output.hpp"
#include "support/process_start.hpp"

namespace {

void run(const std::vector<std::string>& words) {
  // Help is answered before credentials are loaded, so it works without a WHOAMI.md.
  if (words.empty() || is_help_word(words[0])) {
    print(help_text());
    return;
  }
  std::string_view word = words[0];
  ArgList args(words.begin() + 1, words.end());
  // Credentials come first: every command word, a wrong one too, needs a WHOAMI.md.
  Credentials credentials = load_credentials();
  const Command* command = find_command(word);
  if (command == nullptr) fail("Unknown command: " + std::string(word) + "\n" + command_list());
  command->handler(args, credentials);
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();
  install_crash_guard();
  try {
    run(command_line_arguments(argc, argv));
    // Flushed inside the try block, so an exception thrown while writing is reported like one from
    // the command.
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
