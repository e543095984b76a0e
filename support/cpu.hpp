#pragma once
#include <span>

/// The ways the text loops (the UTF-8 check, the JSON string scan, escape and size) are
/// written: 32 or 16 bytes at a step with the processor's vector instructions, or 8 at a
/// step in plain C++, which runs on any processor.
enum class VectorVariant : unsigned char { avx2, sse2, neon, portable };

/// The variant this processor runs fastest. Callers on a hot path take it once, not per step.
VectorVariant vector_variant();
/// Every variant this processor runs, the fastest first and the portable one last, so the
/// tests and fuzzers can hold each to the same results.
std::span<const VectorVariant> vector_variants();
/// "avx2", "sse2", "neon" or "portable", for the messages of tests.
const char* variant_name(VectorVariant variant);

/// A text loop's function for each variant. A variant it has none for (not written for
/// this loop, or not built for this processor) runs the portable one.
template <class Function>
struct VariantTable {
  Function avx2 = nullptr;
  Function sse2 = nullptr;
  Function neon = nullptr;
  Function portable = nullptr;

  constexpr Function operator[](VectorVariant variant) const {
    Function own = variant == VectorVariant::avx2   ? avx2
                   : variant == VectorVariant::sse2 ? sse2
                   : variant == VectorVariant::neon ? neon
                                                    : portable;
    return own != nullptr ? own : portable;
  }
};

/// Whether this processor runs AVX2 code, as the system says: asked only to choose the variant.
bool cpu_has_avx2();
