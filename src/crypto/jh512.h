#ifndef TOLVA_CRYPTO_JH512_H
#define TOLVA_CRYPTO_JH512_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>

/**
 * JH-512, the third-round SHA-3 version with 42 rounds ("JH42"), not the earlier 35.5-round JH.
 *
 * Incremental: Write any number of times, then Finalize once; Reset before reuse.
 * Not thread-safe per object; separate objects are independent.
 */
class CJH512
{
public:
    static const size_t OUTPUT_SIZE = 64;
    static const size_t BLOCK_SIZE = 64;

    CJH512();
    CJH512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CJH512& Reset();

private:
    uint64_t x[8][2]; //!< the 1024-bit state as eight 128-bit words, little-endian halves
    CBlockBuffer<BLOCK_SIZE> stream;
};

#endif // TOLVA_CRYPTO_JH512_H
