#pragma once
// The scan of one JSON string's text, after its opening quote: it finds the closing quote
// and unescapes the text in place, where it was received, many bytes at a time. Escapes
// cost only their own bytes: the scan goes back to whole vectors right after each one.

#include <cstddef>

#include "support/cpu.hpp"

/// How far the scan of one string has come. Its decoded text begins where its raw text
/// did and grows behind the scan: `out` trails `in` once an escape has been met.
struct StringScan {
  std::size_t in = 0;               // the next raw byte
  std::size_t out = 0;              // where the next decoded byte goes
  bool lone_low_surrogate = false;  // a \u escape gave the second half of a pair alone
};

/// Why a scan stopped; all but need_more leave `in` at the byte in question.
enum class StringEnd {
  closed,         // at the closing quote; the decoded text ends at `out`
  need_more,      // the bytes there so far end inside the string (or an escape)
  bad_escape,     // a backslash without a known letter after it
  bad_hex,        // \u (or the second \u of a pair) without four hexadecimal digits
  bad_surrogate,  // the first half of a pair without its second half
  control,        // a control character, which must be escaped (NUL: the text ended)
};

/// Scans on from scan.in in `text`, whose first `size` bytes are final. With `last` they are
/// all there is, and the 64 bytes after them must read as NUL (ByteBuffer::terminate).
/// Without it, the scan stops short of the end wherever it would read past it.
using StringScanner = StringEnd (*)(char* text, std::size_t size, bool last, StringScan& scan);

/// The scanner of `variant`: AVX2, SSE2, NEON or eight bytes at a time.
StringScanner string_scanner(VectorVariant variant = vector_variant());
