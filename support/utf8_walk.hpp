#pragma once
// The check of UTF-8 one sequence at a time, with runs of plain ASCII skipped many bytes at
// a time: on its own, and for what the AVX2 block check must place exactly.

/// Where a walk over UTF-8 stopped: at `end`, at the first byte of an ill-formed
/// sequence, or at a sequence cut short by `end`.
struct Utf8Stop {
  const unsigned char* at;
  bool ill_formed;
};

/// Walks over well-formed sequences from `p`. A sequence cut short by `end` is ill-formed
/// only when `last`: else more may come.
using Utf8Walk = Utf8Stop (*)(const unsigned char* p, const unsigned char* end, bool last);

#if defined(__SSE2__)
/// Plain ASCII skipped 16 bytes at a step.
Utf8Stop walk_utf8_sse2(const unsigned char* p, const unsigned char* end, bool last);
#endif
/// Plain ASCII skipped 8 bytes at a step, on any processor.
Utf8Stop walk_utf8_words(const unsigned char* p, const unsigned char* end, bool last);
