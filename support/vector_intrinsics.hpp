#pragma once
// The processor's vector instructions, for the variants of the text loops (support/cpu.hpp).
// The AVX2 code is built for every x86-64 in functions of its own target, and runs only where
// support/cpu chose it.

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif
