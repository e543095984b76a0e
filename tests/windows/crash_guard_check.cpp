// Readies the process and installs the tool's crash guard, as dulma-api.exe does first thing,
// and then faults in the way its first argument names: what a fault the tool cannot foresee
// looks like to its caller on Windows, and to its console.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/crash_guard.hpp"
#include "support/process_start.hpp"

namespace {

/// Calls itself until the stack runs out, unless `depth` says otherwise (it never does).
int deeper(int depth) {
  volatile char room[4096];
  room[0] = static_cast<char>(depth);
  if (depth < 0) return room[0];
  return deeper(depth + 1) + room[0];
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();
  install_crash_guard();
  const char* fault = argc > 1 ? argv[1] : "";
  if (std::strcmp(fault, "abort") == 0) std::abort();
  if (std::strcmp(fault, "stack") == 0) return deeper(0);
  volatile int* nowhere = nullptr;
  std::printf("%d\n", *nowhere);
  return 0;
}
