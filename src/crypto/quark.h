#ifndef TOLVA_CRYPTO_QUARK_H
#define TOLVA_CRYPTO_QUARK_H

#include "uint256.h"

#include <iterator>

/**
 * The chained block-header hash: nine 512-bit stages over BLAKE, BMW, Grøstl, JH, Keccak and
 * Skein, three of them chosen by bit 3 of the first byte of the previous digest. Returns the
 * first 32 bytes of the last digest. [begin, end) may be empty (zero bytes are hashed).
 * Thread-safe; uses only the stack.
 */
uint256 HashQuark(const unsigned char* begin, const unsigned char* end);

/** The same over a contiguous range of byte-sized elements (pointers, vector iterators). */
template <typename T>
uint256 HashQuark(const T begin, const T end)
{
    static_assert(sizeof(*begin) == 1, "HashQuark hashes a range of bytes");
    if (begin == end) return HashQuark((const unsigned char*)nullptr, (const unsigned char*)nullptr);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&*begin);
    return HashQuark(p, p + std::distance(begin, end));
}

#endif // TOLVA_CRYPTO_QUARK_H
