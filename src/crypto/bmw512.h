#ifndef TOLVA_CRYPTO_BMW512_H
#define TOLVA_CRYPTO_BMW512_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>

/**
 * BMW-512 (Blue Midnight Wish), the tweaked version of the second SHA-3 round: rotated
 * message words in the expansion and a final compression under a constant chaining value.
 *
 * Incremental: Write any number of times, then Finalize once; Reset before reuse.
 * Not thread-safe per object; separate objects are independent.
 */
class CBMW512
{
public:
    static const size_t OUTPUT_SIZE = 64;
    static const size_t BLOCK_SIZE = 128;

    CBMW512();
    CBMW512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CBMW512& Reset();

private:
    uint64_t h[16];
    CBlockBuffer<BLOCK_SIZE> stream;
};

#endif // TOLVA_CRYPTO_BMW512_H
