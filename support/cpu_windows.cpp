#include "support/cpu.hpp"

bool cpu_has_avx2() {
  // The C library here keeps no list of processor features: the compiler's own look-up.
  static const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has_avx2;
}
