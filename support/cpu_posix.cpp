#include "support/cpu.hpp"

#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
// The C library's header spells its return type _Bool, which clang's C++ does not know.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

bool cpu_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  // What the C library found at start-up, asked once: __builtin_cpu_supports would add a
  // start-up constructor of its own that asks the processor again.
  static const bool avx2 = CPU_FEATURE_ACTIVE(AVX2);
  return avx2;
#else
  return false;
#endif
}
