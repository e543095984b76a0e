// Installs the tool's crash guard, as dulma-api.exe does first thing, and then crashes: what a
// fault the tool cannot foresee looks like to its caller on Windows.

#include <cstdio>

#include "support/crash_guard.hpp"

int main() {
  install_crash_guard();
  volatile int* nowhere = nullptr;
  std::printf("%d\n", *nowhere);
  return 0;
}
