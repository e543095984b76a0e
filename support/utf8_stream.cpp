#include "support/utf8_stream.hpp"

#include <algorithm>
#include <cstring>

#include "support/utf8_blocks.hpp"
#include "support/utf8_sequence.hpp"
#include "support/utf8_walk.hpp"

namespace {

using Progress = Utf8Stream::Progress;

void walk_on(Utf8Walk walk, Progress& progress, const unsigned char* text, std::size_t size,
             bool last) {
  Utf8Stop stop = walk(text + progress.checked, text + size, last);
  if (stop.ill_formed) {
    progress.first_invalid = static_cast<std::size_t>(stop.at - text);
    progress.checked = size;
  } else {
    progress.checked = static_cast<std::size_t>(stop.at - text);
  }
}

#if defined(__x86_64__)
/// The block at `block` (`length` bytes) holds an error: finds where its sequence begins.
void locate(Progress& progress, const unsigned char* text, const unsigned char* block,
            std::size_t length, std::size_t size, bool last) {
  // The block check only says that something is wrong. The sequence at fault begins in
  // this block or in the last three bytes of the one before, whose bytes are kept as they
  // arrived: a walk from the first sequence that begins there finds it.
  unsigned char bytes[64];
  std::memcpy(bytes, progress.previous, 32);
  std::memcpy(bytes + 32, block, length);
  std::size_t from = 0;
  while (from < 3 && is_continuation(bytes[from])) ++from;
  Utf8Stop stop = walk_utf8_sse2(bytes + from, bytes + 32 + length, last);
  auto block_start = static_cast<std::size_t>(block - text);
  progress.first_invalid =
      stop.ill_formed ? block_start - 32 + static_cast<std::size_t>(stop.at - bytes) : block_start;
  progress.checked = size;
}

void step_avx2(Progress& progress, const unsigned char* text, std::size_t size, bool last) {
  const unsigned char* p = text + progress.checked;
  const unsigned char* end = text + size;
  const unsigned char* stop = first_utf8_block_in_error(progress.previous, p, end);
  // The 32 bytes before the stop, as they arrived: the parser has not yet read them.
  if (stop != p) std::memcpy(progress.previous, stop - 32, 32);
  if (end - stop >= 32) return locate(progress, text, stop, 32, size, false);
  progress.checked = static_cast<std::size_t>(stop - text);
  if (!last) return;
  // The rest, padded with NUL bytes: ASCII, so a sequence cut short there is an error.
  alignas(32) unsigned char rest[32] = {};
  std::memcpy(rest, stop, static_cast<std::size_t>(end - stop));
  if (first_utf8_block_in_error(progress.previous, rest, rest + 32) == rest) {
    return locate(progress, text, stop, static_cast<std::size_t>(end - stop), size, true);
  }
  progress.checked = size;
}
#else
constexpr Utf8Stream::Step step_avx2 = nullptr;
#endif

#if defined(__SSE2__)
void step_sse2(Progress& progress, const unsigned char* text, std::size_t size, bool last) {
  walk_on(walk_utf8_sse2, progress, text, size, last);
}
#else
constexpr Utf8Stream::Step step_sse2 = nullptr;
#endif

void step_words(Progress& progress, const unsigned char* text, std::size_t size, bool last) {
  walk_on(walk_utf8_words, progress, text, size, last);
}

constexpr VariantTable<Utf8Stream::Step> steps{
    .avx2 = step_avx2, .sse2 = step_sse2, .portable = step_words};

}  // namespace

Utf8Stream::Utf8Stream(VectorVariant variant) : step_(steps[variant]) {}

void Utf8Stream::check(const char* text, std::size_t size, bool last) {
  if (progress_.first_invalid != none) {
    progress_.checked = std::max(progress_.checked, size);
    return;
  }
  if (progress_.checked >= size && !last) return;
  step_(progress_, reinterpret_cast<const unsigned char*>(text), size, last);
}
