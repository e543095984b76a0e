#pragma once
// A broken invariant aborts, so that libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void invariant_broken(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? void() : invariant_broken(#condition, __FILE__, __LINE__))
