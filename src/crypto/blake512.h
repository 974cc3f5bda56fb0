#ifndef TOLVA_CRYPTO_BLAKE512_H
#define TOLVA_CRYPTO_BLAKE512_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>

/**
 * BLAKE-512, the final SHA-3 candidate version (16 rounds), unsalted.
 *
 * Incremental: Write any number of times, then Finalize once; Reset before reuse.
 * Not thread-safe per object; separate objects are independent.
 */
class CBLAKE512
{
public:
    static const size_t OUTPUT_SIZE = 64;
    static const size_t BLOCK_SIZE = 128;

    CBLAKE512();
    CBLAKE512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CBLAKE512& Reset();

private:
    uint64_t h[8];
    CBlockBuffer<BLOCK_SIZE> stream;
};

#endif // TOLVA_CRYPTO_BLAKE512_H
