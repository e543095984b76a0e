#pragma once
#include <cstddef>

/// Escapes the four characters at `p` as "\uXXXX" each, 24 bytes written to `out`, when
/// they are all two-byte or all three-byte UTF-8 sequences: the bulk of text in another
/// script. Returns how many bytes of text it took, 0 when the four are not of one such
/// length. 16 bytes from `p` must be readable and 24 bytes at `out` writable; the text
/// must be valid UTF-8 and cpu_has_avx2() true.
std::size_t escape_four_wide(const unsigned char* p, char* out);
