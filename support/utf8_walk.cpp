#include "support/utf8_walk.hpp"

#include <algorithm>
#include <cstddef>

#include "support/byte_words.hpp"
#include "support/utf8_sequence.hpp"
#include "support/vector_intrinsics.hpp"

namespace {

const unsigned char* skip_ascii_words(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 8 && bytes_outside_ascii(load_word(p)) == 0) p += 8;
  return p;
}

/// The walk with `skip_ascii` for runs of plain ASCII, by far the common case.
template <const unsigned char* (*skip_ascii)(const unsigned char*, const unsigned char*)>
Utf8Stop walk(const unsigned char* p, const unsigned char* end, bool last) {
  while (p < end) {
    p = skip_ascii(p, end);
    // Then one sequence at a time, as its lead byte says.
    while (p < end) {
      const Utf8Lead lead = lead_of(*p);
      if (lead.length == 1) {
        ++p;
        if (p < end && *p < 0x80) break;  // back to the fast loop for a run of ASCII
        continue;
      }
      if (lead.length == 0) return {p, true};
      // What is there of a sequence cut short may already be wrong.
      const std::size_t there = std::min<std::size_t>(lead.length, end - p);
      bool well_formed = there < 2 || lead.fits_second(p[1]);
      for (std::size_t i = 2; i < there; ++i) well_formed = well_formed && is_continuation(p[i]);
      if (!well_formed) return {p, true};
      if (there < lead.length) return {p, last};
      p += lead.length;
    }
  }
  return {p, false};
}

#if defined(__SSE2__)
const unsigned char* skip_ascii_sse2(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 16 &&
         _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0) {
    p += 16;
  }
  return skip_ascii_words(p, end);
}
#endif

}  // namespace

#if defined(__SSE2__)
Utf8Stop walk_utf8_sse2(const unsigned char* p, const unsigned char* end, bool last) {
  return walk<skip_ascii_sse2>(p, end, last);
}
#endif

Utf8Stop walk_utf8_words(const unsigned char* p, const unsigned char* end, bool last) {
  return walk<skip_ascii_words>(p, end, last);
}
