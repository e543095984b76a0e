#pragma once
// The AVX2 variant of the UTF-8 check: whole blocks of 32 bytes at a step. It says whether a
// block holds an error, not where: support/utf8_walk places it.

#if defined(__x86_64__)
/// True when the text from `p` to `end` is well-formed UTF-8.
__attribute__((target("avx2"))) bool utf8_blocks_valid(const unsigned char* p,
                                                       const unsigned char* end);

/// Checks the whole blocks of 32 bytes from `p` on, `previous` holding the 32 bytes before
/// the first. Returns where the first block with an error starts, or where the whole
/// blocks end; a sequence that the bytes after them must finish is no error yet.
__attribute__((target("avx2"))) const unsigned char* first_utf8_block_in_error(
    const unsigned char* previous, const unsigned char* p, const unsigned char* end);
#endif
