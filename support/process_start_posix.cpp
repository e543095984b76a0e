#include <csignal>

#include "support/process_start.hpp"

void prepare_process() {
  // A closed pipe or a file-size limit must show up as a failed write (status 1), not kill
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
