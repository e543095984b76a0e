// The JSON reader against the one it replaced (RapidJSON's, fuzz/reference_json_reader):
// for any bytes the same tree or the same message, but where the old one refused a number
// too large for a double. And the same with every vector variant this processor runs (each
// its own UTF-8 check and string scan), however the text is cut into pieces as it arrives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fuzz/check.hpp"
#include "fuzz/json_checks.hpp"
#include "fuzz/reference_json_reader.hpp"
#include "json/json_reader.hpp"

namespace {

void check_same(const JsonParse& expected, const JsonParse& got, const char* how) {
  bool same = expected.ok() == got.ok() &&
              (expected.ok() ? json_equal(expected.value, got.value) : expected.error == got.error);
  if (!same) {
    std::fprintf(stderr, "%s: expected \"%s\", got \"%s\"\n", how, expected.error.c_str(),
                 got.error.c_str());
  }
  FUZZ_CHECK(same);
}

/// Reads `input` into `text` as it would arrive, in pieces of sizes drawn from `seed`.
JsonParse read_in_pieces(std::string_view input, VectorVariant variant, std::uint64_t seed,
                         ByteBuffer& text) {
  text.reserve(input.size());  // room for all of it: the buffer must not move
  JsonReader reader(variant);
  std::size_t at = 0;
  while (at < input.size()) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    std::size_t piece = std::min<std::size_t>(seed >> 58, input.size() - at);  // 0 to 63
    text.append(input.substr(at, piece));
    at += piece;
    reader.take(text);
  }
  return reader.finish(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ByteBuffer reference_text = buffer_of(input);
  JsonParse expected = reference_parse_json(reference_text);
  // The old reader stopped at numbers beyond a double's range, which are valid JSON.
  bool old_refused_number = expected.error.starts_with("Number too big");

  std::uint64_t seed = 14695981039346656037ull;
  for (unsigned char byte : input) seed = (seed ^ byte) * 1099511628211ull;
  for (VectorVariant variant : vector_variants()) {
    ByteBuffer text = buffer_of(input);
    JsonParse whole = JsonReader(variant).finish(text);
    if (whole.ok()) FUZZ_CHECK(all_text_valid(whole.value));
    if (!old_refused_number) check_same(expected, whole, variant_name(variant));
    ByteBuffer pieces;
    check_same(whole, read_in_pieces(input, variant, seed, pieces), "in pieces");
  }
  return 0;
}
