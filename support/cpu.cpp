#include "support/cpu.hpp"

#include <array>
#include <cstddef>

namespace {

/// The variants built for this processor's architecture that it runs, fastest first.
struct Variants {
  std::array<VectorVariant, 4> list{};
  std::size_t count = 0;

  void add(VectorVariant variant) { list[count++] = variant; }
};

Variants runnable_variants() {
  Variants variants;
#if defined(__x86_64__)
  // Compiled for every x86-64, run only where the processor has it.
  if (cpu_has_avx2()) variants.add(VectorVariant::avx2);
#endif
#if defined(__SSE2__)
  variants.add(VectorVariant::sse2);
#endif
#if defined(__aarch64__)
  variants.add(VectorVariant::neon);
#endif
  variants.add(VectorVariant::portable);
  return variants;
}

}  // namespace

std::span<const VectorVariant> vector_variants() {
  static const Variants variants = runnable_variants();
  return {variants.list.data(), variants.count};
}

VectorVariant vector_variant() { return vector_variants().front(); }

const char* variant_name(VectorVariant variant) {
  switch (variant) {
    case VectorVariant::avx2:
      return "avx2";
    case VectorVariant::sse2:
      return "sse2";
    case VectorVariant::neon:
      return "neon";
    case VectorVariant::portable:
      return "portable";
  }
  return "?";
}
