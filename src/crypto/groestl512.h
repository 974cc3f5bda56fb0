#ifndef TOLVA_CRYPTO_GROESTL512_H
#define TOLVA_CRYPTO_GROESTL512_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>

/**
 * Grøstl-512, the tweaked version of the third SHA-3 round (not "Grøstl-0"): 1024-bit
 * permutations P and Q of 14 rounds each, output transformation truncated to 512 bits.
 *
 * Incremental: Write any number of times, then Finalize once; Reset before reuse.
 * Not thread-safe per object; separate objects are independent.
 */
class CGroestl512
{
public:
    static const size_t OUTPUT_SIZE = 64;
    static const size_t BLOCK_SIZE = 128;

    CGroestl512();
    CGroestl512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CGroestl512& Reset();

private:
    uint64_t h[16]; //!< column j of the state, row r in bits 8r..8r+7
    CBlockBuffer<BLOCK_SIZE> stream;
};

#endif // TOLVA_CRYPTO_GROESTL512_H
