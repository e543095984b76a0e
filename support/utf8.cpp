/*
 * Checks UTF-8 through one of three variants, looked up in a table by VectorVariant. Two walk the
 * text sequence by sequence; the AVX2 one checks blocks and leaves short texts to the SSE2 walk.
 */
#include "support/utf8.hpp"

#include "support/utf8_blocks.hpp"
#include "support/utf8_walk.hpp"

namespace {

const unsigned char* begin_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

#if defined(__SSE2__)
bool valid_sse2(std::string_view text) {
  // The text is whole, so `true` makes a sequence cut short by its end ill-formed.
  return !walk_utf8_sse2(begin_of(text), begin_of(text) + text.size(), true).ill_formed;
}
#else
constexpr Utf8Validator valid_sse2 = nullptr;
#endif

#if defined(__x86_64__)
bool valid_avx2(std::string_view text) {
  // Short texts (names, paths) are done before the block check would have begun.
  if (text.size() < 64) return valid_sse2(text);
  return utf8_blocks_valid(begin_of(text), begin_of(text) + text.size());
}
#else
constexpr Utf8Validator valid_avx2 = nullptr;
#endif

bool valid_words(std::string_view text) {
  return !walk_utf8_words(begin_of(text), begin_of(text) + text.size(), true).ill_formed;
}

constexpr VariantTable<Utf8Validator> validators{
    .avx2 = valid_avx2, .sse2 = valid_sse2, .portable = valid_words};

}  // namespace

Utf8Validator utf8_validator(VectorVariant variant) { return validators[variant]; }

bool is_valid_utf8(std::string_view text) {
  // Looked up once, on the first call; later calls go straight through the pointer.
  static const Utf8Validator fastest = utf8_validator();
  return fastest(text);
}
