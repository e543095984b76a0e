#pragma once
#include <cstddef>
#include <cstdint>

#include "support/cpu.hpp"

/// Checks UTF-8 that arrives piece by piece, each piece while the next is on its way, and
/// finds where the first ill-formed sequence begins. The AVX2 variant looks at 32 bytes at a
/// time, keeping the last 32 it saw: a caller may change the bytes it has checked (unescape
/// them in place, say), never those it has not.
class Utf8Stream {
 public:
  static constexpr std::size_t none = SIZE_MAX;

  explicit Utf8Stream(VectorVariant variant = vector_variant());
  /// Checks more of `text`, whose first `size` bytes are final: whole blocks of them, or
  /// all with `last` (a sequence cut short by the end is then ill-formed).
  void check(const char* text, std::size_t size, bool last);
  /// How many bytes from the start have been checked (all of them once one is ill-formed).
  std::size_t checked() const { return progress_.checked; }
  /// Where the first ill-formed sequence begins, or none.
  std::size_t first_invalid() const { return progress_.first_invalid; }

  /// How far the check has come.
  struct Progress {
    std::size_t checked = 0;
    std::size_t first_invalid = none;
    unsigned char previous[32] = {};  // the last 32 bytes checked, as they arrived
  };
  /// One variant's check of the bytes from progress.checked to `size`, while none is known
  /// to be ill-formed.
  using Step = void (*)(Progress& progress, const unsigned char* text, std::size_t size, bool last);

 private:
  Step step_;
  Progress progress_;
};
